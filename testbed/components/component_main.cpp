// A companion program of the test driver: it only carries its version.
int main() { return 0; }
