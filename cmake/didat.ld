/* The delay-import tables of the delay-import libraries (cmake/delay_imports.cmake),
   kept together and ordered by member as the import tables are: the head's
   entries first, each library's terminator last. */
SECTIONS
{
  .didat BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.didat$2))
    KEEP (SORT(*)(.didat$3))
    KEEP (SORT(*)(.didat$4))
    KEEP (SORT(*)(.didat$5))
    KEEP (SORT(*)(.didat$6))
    KEEP (SORT(*)(.didat$7))
  }
}
INSERT AFTER .idata;
