// Channels: selection by number and mode bits, open and close, the device
// identification and status reads with their sizes checked.
#include <gtest/gtest.h>

#include <string>

#include "comm/qx_channel.h"
#include "comm_fixture.h"

using namespace commtest;
using pnx::CQxChannel;
using pnx::QxSizedRead;

namespace {

// Drives CQxChannel through its life: select an entry from the printer's channel list, open it,
// read or cancel, and close it. The selection decides what OpenChannel opens, and it can change
// only while the channel is closed. Status reads need the open handle, whereas the device
// identification can be read without one. The sized reads make two calls, one for the size and one
// for the data, and return both results in a QxSizedRead. The last test runs them against a
// library that reports scripted sizes.
TEST_F(CommTest, SelectChannelByNumberAndModeMask) {
    SetChannels({{4, 0x0001}, {0x10010003, 0x8004}, {0x10000003, 0x0001}, {0x10000003, 0x0005}, {0x02000001, 0}});
    // All bits of the mask must be present in the entry's mode. Mode 0x8004 passes mask 0x0004,
    // but fails 0x0006 because 0x8004 & 0x0006 is only 0x0004. A mask of 0 accepts any listed
    // channel, even one with mode 0.
    struct Row {
        DWORD channel;
        DWORD mask;
        int result;
        DWORD mode;  // after the call
    } rows[] = {
        {4, 0x0004, 0, 0},
        {4, 0x0001, 1, 0x0001},
        {4, 0, 1, 0x0001},
        {0x10010003, 0x0004, 1, 0x8004},
        {0x10010003, 0x8004, 1, 0x8004},
        {0x10010003, 0x0006, 0, 0},
        {0x10000003, 0x0004, 0, 0},  // listed twice: only the first entry counts
        {0x02000001, 0, 1, 0},
        {0x10000005, 0, 0, 0},       // not listed
    };
    // One object serves all rows, so a selection that fails after a successful one must also clear
    // the earlier channel and mode.
    CQxChannel channel(1, kPrinter);
    ASSERT_EQ(1, channel.IsEnabled());
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.channel << " mask " << row.mask);
        EXPECT_EQ(row.result, channel.SelectChannel(row.channel, row.mask));
        EXPECT_EQ(row.result == 1 ? 1 : 0, channel.IsChannelSelected());
        EXPECT_EQ(row.result == 1 ? row.channel : 0u, channel.GetChannelNo());
        EXPECT_EQ(row.mode, channel.GetChannelMode());
    }
    // The list was fetched once, by the first selection.
    EXPECT_EQ(2, Count(Log(), "QXGetAvailableChannel"));
}

TEST_F(CommTest, ConstructorSelectsAndPortNamesWork) {
    CQxChannel byPort(0, kPort, 0x10010003, 0x0004);
    EXPECT_EQ(1, byPort.IsChannelSelected());
    EXPECT_EQ(0x10010003u, byPort.GetChannelNo());
    // Kind 0 marks the name as a port, and both must reach the library unchanged.
    EXPECT_NE(std::string::npos, Log().find("kind=0 name=\"LPT1:\""));
}

TEST_F(CommTest, InertChannelsSelectNothing) {
    {
        // Kinds 0 and 1 are used with names elsewhere here; kind 2 is refused, so the channel
        // keeps no name although one was given.
        CQxChannel badKind(2, kPrinter, 0x10010003, 0x0004);
        EXPECT_FALSE(badKind.HasName());
        EXPECT_EQ(0, badKind.IsChannelSelected());
        EXPECT_EQ(-1, badKind.SelectChannel(0x10010003, 0x0004));
        CQxChannel noName(1, nullptr);
        EXPECT_EQ(-1, noName.SelectChannel(0x10010003, 0x0004));
        // Without a selection, opening answers 0, while selecting on the same nameless channel
        // answers -1.
        EXPECT_EQ(0, noName.OpenChannel());
    }
    EXPECT_EQ(0, Count(Log(), "QXGetAvailableChannel"));

    // The channels above have ended with their block, so the next one loads the library named
    // here.
    SetQxApi32((pnxtest::BinDir() + "QXNOSEND.DLL").c_str());
    CQxChannel disabled(1, kPrinter, 0x10010003, 0x0004);
    EXPECT_EQ(0, disabled.IsEnabled());
    EXPECT_EQ(-1, disabled.SelectChannel(0x10010003, 0x0004));
    int size = 0;
    EXPECT_EQ(-1, disabled.GetDeviceID(nullptr, &size));
}

TEST_F(CommTest, ListFailureIsRetriedAtTheNextSelection) {
    CQxChannel channel(1, kPrinter);
    sim.setCallResult(1, kPrinter, "QXGetAvailableChannel", -17);
    // A list that cannot be fetched gives -1, unlike the 0 for a channel that is not in the list.
    EXPECT_EQ(-1, channel.SelectChannel(0x10010003, 0x0004));
    EXPECT_EQ(0, channel.EnumAvailableChannels());
    sim.clearCallResult(1, kPrinter, "QXGetAvailableChannel");
    // The same object succeeds now, so the failure was not remembered as an empty list.
    EXPECT_EQ(1, channel.SelectChannel(0x10010003, 0x0004));
}

TEST_F(CommTest, OpenFreezesTheSelectionUntilClosed) {
    CQxChannel channel(1, kPrinter);
    EXPECT_EQ(0, channel.OpenChannel());  // nothing selected
    EXPECT_EQ(-1, channel.ReceiveCancel());
    ASSERT_EQ(1, channel.SelectChannel(0x10010003, 0x0004));
    const int handle = channel.OpenChannel();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(1, channel.IsChannelOpen());
    // While the channel is open a new selection is refused and the old one stays, so the channel
    // number always matches the open handle.
    EXPECT_EQ(-1, channel.SelectChannel(4, 0));
    EXPECT_EQ(0x10010003u, channel.GetChannelNo());
    EXPECT_EQ(handle, channel.OpenChannel());  // not opened twice
    EXPECT_EQ(1, Count(Log(), "QXOpenChannel"));

    EXPECT_EQ(0, channel.ReceiveCancel());
    channel.CloseChannel();
    EXPECT_EQ(0, channel.IsChannelOpen());
    channel.CloseChannel();  // closed already: no call
    const std::string h = std::to_string(handle);
    EXPECT_EQ(1, Count(Log(), "QXReceiveCancel h=" + h + " -> 0"));
    // Counting all closes as well as those with this handle shows that the second CloseChannel
    // made no call and that no other handle was closed.
    EXPECT_EQ(1, Count(Log(), "QXCloseChannel"));
    EXPECT_EQ(1, Count(Log(), "QXCloseChannel h=" + h + " -> 0"));
    EXPECT_EQ(1, channel.SelectChannel(4, 0));
}

// An open that answers anything but a handle above 0 leaves the channel closed.
TEST_F(CommTest, FailedOpenLeavesTheChannelClosed) {
    // The answer 0 is listed because it is not negative, yet it is no handle either.
    for (int answer : {0, -1, -17}) {
        SCOPED_TRACE(answer);
        sim.clearLog();
        CQxChannel channel(1, kPrinter, 0x10010003, 0x0004);
        // The answer is forced for QXOpenChannel alone, so selecting still works while the open
        // fails.
        sim.setCallResult(1, kPrinter, "QXOpenChannel", answer);
        EXPECT_EQ(answer, channel.OpenChannel());
        EXPECT_EQ(0, channel.IsChannelOpen());
        // The handle reads -1 even after an answer of 0 or -17, so the library's failure code is
        // never kept as a handle.
        EXPECT_EQ(-1, channel.Handle());
        EXPECT_EQ(1, channel.SelectChannel(4, 0));  // not frozen
        ASSERT_EQ(1, channel.SelectChannel(0x10010003, 0x0004));
        sim.clearCallResult(1, kPrinter, "QXOpenChannel");
        EXPECT_GT(channel.OpenChannel(), 0);
        channel.CloseChannel();
        EXPECT_EQ(1, Count(Log(), "QXCloseChannel"));  // only the real handle
        EXPECT_EQ(0, Count(Log(), "QXCloseChannel h=0"));
    }
}

TEST_F(CommTest, SizedReadsOfDeviceIdAndStatus) {
    CQxChannel channel(1, kPrinter, 0x10010003, 0x0004);
    QxSizedRead id = channel.ReadDeviceIDData();
    // The first result belongs to the size query. Too small a buffer is its normal answer and
    // leads on to the data call, whose result, the 29 characters of the text, is in second.
    EXPECT_EQ(pnx::kQxBufferTooSmall, id.first);
    ASSERT_TRUE(id.dataRead);
    EXPECT_EQ(29, id.second);
    // Comparing as a C string works because the buffer ends with a null behind the data.
    EXPECT_STREQ("MFG:KIRVA;MDL:AB-123;CMD:ESC;", id.data.data());

    sim.setCallResult(1, kPrinter, "QXGetDeviceID", -17);
    id = channel.ReadDeviceIDData();
    EXPECT_EQ(-17, id.first);
    EXPECT_FALSE(id.dataRead);

    // Status: through the open channel only.
    QxSizedRead st = channel.ReadStatusData();
    EXPECT_EQ(-1, st.first);
    EXPECT_FALSE(st.dataRead);
    ASSERT_GT(channel.OpenChannel(), 0);
    st = channel.ReadStatusData();
    EXPECT_EQ(0, st.first);  // nothing queued: no status
    EXPECT_FALSE(st.dataRead);
    const std::string reply("@BDC ST\r\nST:01;\r\n", 17);
    // The reply and the result -5 are queued in this order: the next read gets the 17 bytes, the
    // one after it the error.
    sim.pushReply(1, kPrinter, reply.data(), static_cast<int>(reply.size()));
    sim.pushResult(1, kPrinter, -5);
    st = channel.ReadStatusData();
    EXPECT_EQ(-4, st.first);
    ASSERT_TRUE(st.dataRead);
    EXPECT_EQ(17, st.second);
    EXPECT_EQ(reply, std::string(st.data.data(), st.length()));
    // The buffer is one byte longer than the data, and that byte holds the terminator.
    EXPECT_EQ('\0', st.data.back());
    st = channel.ReadStatusData();
    EXPECT_EQ(-5, st.first);
    EXPECT_FALSE(st.dataRead);
    channel.CloseChannel();

    int size = 0;
    EXPECT_EQ(-1, channel.ReadStatus(nullptr, nullptr));
    EXPECT_EQ(-1, channel.GetDeviceID(nullptr, nullptr));
    // The -17 forced further up is still in force and comes back unchanged. The -1 above is the
    // answer to the missing size pointer.
    EXPECT_EQ(-17, channel.GetDeviceID(nullptr, &size));
}

TEST_F(CommTest, HostileReadSizesAreRefused) {
    Hostile hostile;
    ASSERT_TRUE(hostile.Load());
    SetQxApi32((pnxtest::BinDir() + "QXHOSTILE.DLL").c_str());
    hostile.script(0, 16, 2, -2);  // channel 4 with the status bit, twice
    // The data call may shorten the length but not extend it: after a reported 40, an answer of 25
    // gives 25, while 100000 or -7 leave it at 40.
    struct Row {
        int which;  // 1 status, 2 device identification
        int reportedSize;
        int dataSize;  // left in *size by the data call; -2 unchanged
        bool dataRead;
        size_t length;
    } rows[] = {
        {1, -1, -2, false, 0},
        {1, 0, -2, false, 0},
        {1, 0x7FFFFFFF, -2, false, 0},
        {1, pnx::kQxMaxDataSize + 1, -2, false, 0},
        {1, 40, -2, true, 40},
        {1, 40, 25, true, 25},        // the data call says fewer bytes
        {1, 40, 100000, true, 40},    // a larger size is not believed
        {1, 40, -7, true, 40},
        {1, pnx::kQxMaxDataSize, -2, true, static_cast<size_t>(pnx::kQxMaxDataSize)},
        {2, -100, -2, false, 0},
        {2, 0x40000000, -2, false, 0},
        {2, 12, -2, true, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.which << ", size " << row.reportedSize << ", then "
                                        << row.dataSize);
        // The 7 is the data call's return value. It has to arrive in second whatever the length
        // is, so the two cannot be confused.
        hostile.script(row.which, row.reportedSize, 7, row.dataSize);
        CQxChannel channel(1, kPrinter, 4, 0x0004);
        ASSERT_GT(channel.OpenChannel(), 0);
        QxSizedRead rd = row.which == 1 ? channel.ReadStatusData() : channel.ReadDeviceIDData();
        // The size query's own result is -4 even when its size is refused, so callers need
        // sizeRejected to tell the two cases apart.
        EXPECT_EQ(-4, rd.first);
        EXPECT_EQ(!row.dataRead, rd.sizeRejected);
        EXPECT_EQ(row.dataRead, rd.dataRead);
        EXPECT_EQ(row.dataRead ? 1 : 0, hostile.dataCalls(row.which));
        EXPECT_EQ(row.length, rd.length());
        if (row.dataRead) {
            EXPECT_EQ(7, rd.second);
            EXPECT_EQ(std::string(row.length, 'A'), std::string(rd.data.data(), rd.length()));
            // The terminator follows the accepted length, so for 25 of 40 bytes it is at index 25.
            // At the largest size it needs a byte beyond the data.
            EXPECT_EQ('\0', rd.data[rd.length()]);
        }
        // The extra byte for the terminator must not be included in the size handed to the
        // library.
        EXPECT_LE(hostile.largestBuffer(row.which), pnx::kQxMaxDataSize);
        channel.CloseChannel();
    }
}

}  // namespace
