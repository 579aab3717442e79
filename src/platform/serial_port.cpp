/*
 * Drives serial ports through termios for callers that address them by port number.
 * ReadSerialPortMap builds the device list from the defaults /dev/ttyS0 onward, overridden by
 * lines COMn=DEVICE from a small text file. TermiosSerialPort keeps one descriptor per port in
 * fds_, indexed by port just as paths_ is. A port is opened on its first Reset and closed by Done.
 * Every other call goes through Descriptor, so it gets -ENODEV for a port Known rejects and -EBADF
 * for a port not open. The calls return 0 or a byte count on success and a negative errno on
 * failure. Reads and writes wait with poll against the timeouts given at construction.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "platform/input_file.h"

namespace qdm {
namespace {

// Falls back to -EIO when errno is 0, so a failure never reads as 0, which is success.
int Failure() {
    return errno > 0 ? -errno : -EIO;
}

// Milliseconds left until `end`, never below 0.
int Remaining(std::chrono::steady_clock::time_point end) {
    // Truncated to whole milliseconds. Once `end` has passed, poll is asked for 0 ms and returns
    // at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd`; 1 when ready, 0 on time-out, a negative code on failure.
int WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    while (true) {
        // An interrupted poll is retried with the whole `timeoutMs` again.
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Failure();
        if (r == 0)
            return 0;
        // A hang-up with nothing left to read ends the wait as well: the read reports it.
        return 1;
    }
}

// The text without the blanks, tabs and carriage returns around it.
std::string_view Trimmed(std::string_view text) {
    // A line of nothing but blanks gives an empty view.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A line as it can be shown: control bytes escaped, and cut after 60 characters.
std::string Shown(std::string_view line) {
    // The cut counts source bytes: escapes make the output longer, and bytes from 0x80 upward pass
    // unchanged.
    constexpr std::size_t kShownChars = 60;
    std::string out;
    for (std::size_t i = 0; i < line.size() && i < kShownChars; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (line.size() > kShownChars)
        out += "...";
    return out;
}

}  // namespace

SerialPortPaths DefaultSerialPortPaths() {
    SerialPortPaths paths;
    // Entry i is COMi+1, so COM1 maps to /dev/ttyS0.
    for (int i = 0; i < kComPorts; ++i)
        paths[i] = "/dev/ttyS" + std::to_string(i);
    return paths;
}

// Ports not named in the file keep their defaults. A later line for the same port replaces an
// earlier one. A missing file gives the defaults with `read` false and no problem. A refused file
// gives the defaults and one problem.
SerialPortMap ReadSerialPortMap(const std::string& path) {
    SerialPortMap map;
    map.paths = DefaultSerialPortPaths();
    std::string text;
    std::string problem;
    switch (ReadSmallText(path, kSerialPortsFileMaxBytes, text, problem)) {
        case SmallTextRead::Missing:
            return map;
        case SmallTextRead::Refused:
            map.problems.push_back(path + " is not used: " + problem +
                                   ". COM1 is /dev/ttyS0, COM2 /dev/ttyS1 and so on.");
            return map;
        case SmallTextRead::Read:
            break;
    }
    // Set as soon as the file is read, even if every line is rejected.
    map.read = true;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string_view whole = Trimmed(line);
        if (whole.empty() || whole[0] == '#')
            continue;
        const auto eq = whole.find('=');
        const std::string_view name = Trimmed(whole.substr(0, eq));
        // A line without '=' keeps its whole text as the name and an empty device, so it is
        // rejected below.
        const std::string_view device =
            eq == std::string_view::npos ? std::string_view() : Trimmed(whole.substr(eq + 1));
        // "COM" and "com" are accepted but "Com" is not. Four characters allow a single digit
        // only.
        const bool com =
            name.size() == 4 && (name.substr(0, 3) == "COM" || name.substr(0, 3) == "com");
        // A non-digit gives a value outside 1..kComPorts (a letter above it, a symbol possibly
        // below 1), so it is rejected. "COM3 = /dev/ttyUSB0" stores the device in entry 2.
        const int port = com ? name[3] - '0' : 0;
        if (port < 1 || port > kComPorts || device.empty()) {
            map.problems.push_back(path + " line " + std::to_string(number) + " is not used: \"" +
                                   Shown(whole) + "\" (a line reads COMn=DEVICE, n from 1 to 7).");
            continue;
        }
        map.paths[static_cast<std::size_t>(port - 1)] = std::string(device);
    }
    return map;
}

TermiosSerialPort::TermiosSerialPort(SerialPortPaths paths, TermiosTimeouts timeouts)
    : paths_(std::move(paths)), timeouts_(timeouts) {
    // -1 marks each port as not open. The destructor and Descriptor rely on this.
    fds_.fill(-1);
}

TermiosSerialPort::~TermiosSerialPort() {
    for (int& fd : fds_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int TermiosSerialPort::Descriptor(int port) const {
    if (!Known(port))
        return -ENODEV;
    return fds_[port] >= 0 ? fds_[port] : -EBADF;
}

// Later calls reuse the open descriptor without reapplying the settings and only discard both
// queues. Baud, Params and the other calls fail with -EBADF until this has succeeded once.
int TermiosSerialPort::Reset(int port, int receiveQueue, int transmitQueue) {
    // The kernel keeps its own queues; their sizes are not ours to set.
    (void)receiveQueue;
    (void)transmitQueue;
    if (!Known(port))
        return -ENODEV;
    if (fds_[port] < 0) {
        // Non-blocking, so that a device with carrier detect low cannot hold the open; the reads
        // and writes wait with poll instead.
        const int fd = ::open(paths_[port].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return Failure();
        termios t{};
        if (::tcgetattr(fd, &t) != 0) {
            const int code = Failure();
            ::close(fd);
            return code;
        }
        // Raw bytes both ways: no echo, no line editing, no translation of carriage returns.
        ::cfmakeraw(&t);
        // CLOCAL ignores the modem status lines and CREAD enables the receiver.
        t.c_cflag |= CLOCAL | CREAD;
        // With VMIN and VTIME at 0, read returns at once with whatever is queued, so the waiting
        // all happens in WaitFor.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            const int code = Failure();
            ::close(fd);
            return code;
        }
        fds_[port] = fd;
    }
    return ::tcflush(fds_[port], TCIOFLUSH) == 0 ? 0 : Failure();
}

int TermiosSerialPort::Baud(int port, int code) {
    // The speed code indexes this table: 0 is 300 baud, 5 is 9600 and 9 is 115200.
    static constexpr speed_t kSpeeds[] = {B300,  B600,   B1200,  B2400,  B4800,
                                          B9600, B19200, B38400, B57600, B115200};
    const int fd = Descriptor(port);
    if (fd < 0)
        return fd;
    if (code < 0 || code >= static_cast<int>(std::size(kSpeeds)))
        return -EINVAL;
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return Failure();
    ::cfsetispeed(&t, kSpeeds[code]);
    ::cfsetospeed(&t, kSpeeds[code]);
    return ::tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : Failure();
}

int TermiosSerialPort::ModemLine(int port, int line, char command) {
    const int fd = Descriptor(port);
    if (fd < 0)
        return fd;
    if (command != 'S' && command != 'C')
        return -EINVAL;
    // `line` is a TIOCM bit mask: 'S' raises those lines and 'C' drops them.
    if (::ioctl(fd, command == 'S' ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return 0;
    // A pseudo-terminal or a three-wire adapter has no modem lines; there is nothing to raise.
    if (errno == ENOTTY || errno == EINVAL)
        return 0;
    return Failure();
}

int TermiosSerialPort::Dtr(int port, char command) {
    return ModemLine(port, TIOCM_DTR, command);
}

int TermiosSerialPort::Rts(int port, char command) {
    return ModemLine(port, TIOCM_RTS, command);
}

int TermiosSerialPort::Params(int port, int parity, int stopBits, int dataBits) {
    const int fd = Descriptor(port);
    if (fd < 0)
        return fd;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Parity 0 is none, 1 odd and 2 even. stopBits 0 means one stop bit and 1 means two. dataBits
    // 5 to 8 index kSizes from 0 to 3, so (2, 0, 8) gives CS8 with PARENB, which is 8 data bits,
    // even parity and 1 stop bit.
    if (parity < 0 || parity > 2 || stopBits < 0 || stopBits > 1 || dataBits < 5 || dataBits > 8)
        return -EINVAL;
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return Failure();
    // Cleared first so that a size, parity or stop setting from before does not linger.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= kSizes[dataBits - 5];
    if (parity != 0)
        t.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
    if (stopBits == 1)
        t.c_cflag |= CSTOPB;
    return ::tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : Failure();
}

int TermiosSerialPort::Puts(int port, std::span<const uint8_t> bytes) {
    const int fd = Descriptor(port);
    if (fd < 0)
        return fd;
    // One deadline covers the whole buffer, not each write. A time-out returns -ETIMEDOUT even
    // when part of the buffer has already gone out.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts_.writeMs);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return Failure();
        const int ready = WaitFor(fd, POLLOUT, Remaining(end));
        if (ready < 0)
            return ready;
        if (ready == 0)
            return -ETIMEDOUT;
    }
    return static_cast<int>(sent);
}

int TermiosSerialPort::Gets(int port, std::span<uint8_t> into) {
    const int fd = Descriptor(port);
    if (fd < 0)
        return fd;
    std::size_t got = 0;
    // The first byte gets firstByteMs. After any byte, the wait becomes quietMs, so a reply ends
    // when the line stays quiet that long or the buffer fills. No reply at all returns 0, which is
    // not an error.
    int wait = timeouts_.firstByteMs;
    while (got < into.size()) {
        const int ready = WaitFor(fd, POLLIN, wait);
        if (ready < 0)
            return ready;
        if (ready == 0)
            break;
        const ssize_t n = ::read(fd, into.data() + got, into.size() - got);
        // Poll reported ready but nothing could be read yet, so the loop waits again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0) {
            // The other end went away after sending: what came is still the reply.
            if (got > 0)
                break;
            return Failure();
        }
        // End of file, such as a hang-up, ends the reply with what has arrived.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        wait = timeouts_.quietMs;
    }
    return static_cast<int>(got);
}

int TermiosSerialPort::RxClear(int port) {
    const int fd = Descriptor(port);
    if (fd < 0)
        return fd;
    // Only pending input is discarded; queued output still goes out.
    return ::tcflush(fd, TCIFLUSH) == 0 ? 0 : Failure();
}

int TermiosSerialPort::Done(int port) {
    const int fd = Descriptor(port);
    if (fd < 0)
        return fd;
    // The slot is emptied before the close, so even a failed close leaves the port closed, and the
    // next Reset opens it afresh.
    fds_[port] = -1;
    return ::close(fd) == 0 ? 0 : Failure();
}

}  // namespace qdm
