/*
 * Tests TermiosSerialPort against a pseudo-terminal standing in for COM1, with ports numbered from
 * 0. The port is opened through the same Reset, Baud, Dtr, Rts and Params sequence the program
 * uses, and the terminal is then checked for raw 9600 baud, eight data bits, no parity and one
 * stop bit. Bytes must pass both ways unchanged, RxClear must drop pending input, and Done must
 * close the port. Failed calls return negative codes. ReadSerialPortMap reads COMn=DEVICE lines
 * and names every line it does not use.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"

namespace qdm {
namespace {

// A pseudo-terminal whose device the port under test opens as COM1; the test holds the far end.
class Pty {
  public:
    // path_ is set only if posix_openpt, grantpt, unlockpt and ptsname_r all succeed, so ok() is
    // false whenever any of them fails.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0)
            path_ = name;
    }
    ~Pty() {
        if (master_ >= 0)
            ::close(master_);
    }
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    int master() const { return master_; }

    // What arrives within `timeoutMs` of quiet, at most `limit` bytes.
    std::string Read(std::size_t limit, int timeoutMs = 500) const {
        // Stops at `limit` bytes, after `timeoutMs` with nothing arriving, or on a failed read or
        // end of file. Each read asks for at most the bytes still missing, so the result never
        // goes past `limit`.
        std::string got;
        while (got.size() < limit) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
                break;
            char buffer[64];
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, limit - got.size()));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void Write(const std::string& bytes) const {
        // An ASSERT here ends only this helper, not the test that called it.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

  private:
    int master_ = -1;
    std::string path_;
};

SerialPortPaths PathsWithCom1(const std::string& path) {
    SerialPortPaths paths = DefaultSerialPortPaths();
    // Only COM1, at index 0, is replaced; the other ports keep their default paths.
    paths[0] = path;
    return paths;
}

// Each step runs only if the one before returned a non-negative result, and the first negative
// result is what comes back.
int OpenAsTheProgramDoes(SerialPort& port) {
    int r = port.Reset(0, 1024, 1024);
    if (r >= 0)
        r = port.Baud(0, 5);
    if (r >= 0)
        r = port.Dtr(0, 'S');
    if (r >= 0)
        r = port.Rts(0, 'S');
    if (r >= 0)
        r = port.Params(0, 0, 0, 8);
    return r;
}

TEST(TermiosSerialPort, OpensRaw9600EightNoneOneAndMovesBytesUnchanged) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TermiosSerialPort port(PathsWithCom1(pty.path()), {150, 30, 1000});
    ASSERT_EQ(OpenAsTheProgramDoes(port), 0);

    // A second open of the device reads the settings the port made, because termios settings
    // belong to the terminal rather than to a descriptor.
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&t), B9600);
    EXPECT_EQ(::cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);

    // Bytes a line discipline would change or swallow.
    const std::string bytes("#:Sd -05*23#\r\n\x00\xA5\x03\x7f", 18);
    EXPECT_EQ(port.Puts(0, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
              static_cast<int>(bytes.size()));
    EXPECT_EQ(pty.Read(bytes.size()), bytes);

    pty.Write(std::string("1Below\r#", 8));
    std::array<uint8_t, 50> reply{};
    // Gets returns the number of bytes that arrived, 8 here, and copies them into reply.
    ASSERT_EQ(port.Gets(0, reply), 8);
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 8), std::string("1Below\r#", 8));
    // Nothing more came: the short wait ends with nothing.
    EXPECT_EQ(port.Gets(0, reply), 0);

    pty.Write("stale");
    ::usleep(20'000);
    // The cleared input is gone, so the next read finds nothing.
    EXPECT_EQ(port.RxClear(0), 0);
    EXPECT_EQ(port.Gets(0, reply), 0);

    EXPECT_EQ(port.Done(0), 0);
    // After Done the port is closed, and writing to it gives a negative code.
    EXPECT_FALSE(port.IsOpen(0));
    EXPECT_LT(port.Puts(0, reply), 0);
}

TEST(TermiosSerialPort, FailuresAnswerNegativeCodes) {
    test::TempDir dir;
    SerialPortPaths paths = PathsWithCom1(dir / "no-such-device");
    // COM2 points at a folder, which fails to open as a terminal.
    paths[1] = dir.path();  // a folder is no terminal
    TermiosSerialPort port(paths);
    EXPECT_LT(port.Reset(0, 1024, 1024), 0);
    EXPECT_LT(port.Reset(1, 1024, 1024), 0);
    EXPECT_LT(port.Reset(7, 1024, 1024), 0);  // COM8 is no COM port of the program
    EXPECT_LT(port.Baud(0, 5), 0);            // not open
    std::array<uint8_t, 4> buffer{};
    EXPECT_LT(port.Gets(0, buffer), 0);

    Pty pty;
    ASSERT_TRUE(pty.ok());
    TermiosSerialPort open(PathsWithCom1(pty.path()));
    ASSERT_EQ(open.Reset(0, 1024, 1024), 0);
    // Once the port is open, it still refuses baud code 10, a Params first value of 3, nine data
    // bits and a DTR code of 'x', each with a negative code.
    EXPECT_LT(open.Baud(0, 10), 0);
    EXPECT_LT(open.Params(0, 3, 0, 8), 0);
    EXPECT_LT(open.Params(0, 0, 0, 9), 0);
    EXPECT_LT(open.Dtr(0, 'x'), 0);
}

TEST(SerialPortMap, ReadsComLinesAndNamesEveryLineItDoesNotUse) {
    test::TempDir dir;
    // A missing file gives read == false and no problems, and every port keeps its default
    // /dev/ttySn path, with n equal to the index.
    const SerialPortMap missing = ReadSerialPortMap(dir / "serial-ports.txt");
    EXPECT_FALSE(missing.read);
    EXPECT_TRUE(missing.problems.empty());
    EXPECT_EQ(missing.paths[0], "/dev/ttyS0");
    EXPECT_EQ(missing.paths[6], "/dev/ttyS6");

    // The text mixes a comment, a CRLF ending, a leading tab, a lower-case "com3" with a trailing
    // space, a COM8 beyond the seven ports, lines with no device, a control byte and blank lines.
    // Only COM1 and com3 are taken, trimmed.
    const std::string text =
        "# adapters\nCOM1 = /dev/ttyUSB0\r\n\tcom3=/dev/serial/by-id/mount \nCOM8=/dev/x\n"
        "COM2\nCOM4 =\nCOM5\x1b=/dev/y\n\n";
    const std::string path = dir / "serial-ports.txt";
    test::WriteBytes(path, {text.begin(), text.end()});
    const SerialPortMap map = ReadSerialPortMap(path);
    EXPECT_TRUE(map.read);
    EXPECT_EQ(map.paths[0], "/dev/ttyUSB0");
    EXPECT_EQ(map.paths[1], "/dev/ttyS1");
    EXPECT_EQ(map.paths[2], "/dev/serial/by-id/mount");
    EXPECT_EQ(map.paths[3], "/dev/ttyS3");
    EXPECT_EQ(map.paths[4], "/dev/ttyS4");
    // Lines are counted from 1, the comment line included. Comment and blank lines raise no
    // problem, and the control byte is quoted in escaped form as \x1b.
    const std::vector<std::string> expected = {
        path + " line 4 is not used: \"COM8=/dev/x\" (a line reads COMn=DEVICE, n from 1 to 7).",
        path + " line 5 is not used: \"COM2\" (a line reads COMn=DEVICE, n from 1 to 7).",
        path + " line 6 is not used: \"COM4 =\" (a line reads COMn=DEVICE, n from 1 to 7).",
        path +
            " line 7 is not used: \"COM5\\x1b=/dev/y\" (a line reads COMn=DEVICE, n from 1 to 7).",
    };
    EXPECT_EQ(map.problems, expected);
}

}  // namespace
}  // namespace qdm
