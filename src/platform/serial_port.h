#pragma once
// The PC's serial ports, by COM number, through the handful of calls the telescope link makes.
// Every call answers a count or 0 on success and a negative code (minus the system's error
// number) on failure, so that the caller can report the code as it stands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qdm {

// The seven COM numbers the settings can name, 0-based.
constexpr int kComPorts = 7;

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Opens the port when it is not open and empties both queues.
    virtual int Reset(int port, int receiveQueue, int transmitQueue) = 0;
    // Line speed by code: 0 300, 1 600, 2 1200, 3 2400, 4 4800, 5 9600, 6 19200, 7 38400,
    // 8 57600, 9 115200.
    virtual int Baud(int port, int code) = 0;
    // 'S' raises the line, 'C' lowers it.
    virtual int Dtr(int port, char command) = 0;
    virtual int Rts(int port, char command) = 0;
    // parity 0 none, 1 odd, 2 even; stopBits 0 one, 1 two; dataBits 5..8.
    virtual int Params(int port, int parity, int stopBits, int dataBits) = 0;
    // Sends every byte; the count sent.
    virtual int Puts(int port, std::span<const uint8_t> bytes) = 0;
    // What has arrived, waiting a short while for it; the count received (0: nothing came).
    virtual int Gets(int port, std::span<uint8_t> into) = 0;
    // Drops whatever is waiting to be read.
    virtual int RxClear(int port) = 0;
    // Closes the port.
    virtual int Done(int port) = 0;
};

// Device paths of COM1..COM7.
using SerialPortPaths = std::array<std::string, kComPorts>;

// The data root's file that maps COM numbers to device paths, one "COMn=/dev/..." a line (blanks
// around the "=" allowed, "#" starts a comment line).
constexpr const char* kSerialPortsFile = "serial-ports.txt";
constexpr std::size_t kSerialPortsFileMaxBytes = 4096;

struct SerialPortMap {
    SerialPortPaths paths;
    bool read = false;  // the file was there and was read
    // What was not used, one sentence each naming the file or the line: a file that cannot be
    // the map (a folder, a pipe, too long, unreadable) or a line that is not understood.
    std::vector<std::string> problems;
};

// /dev/ttyS0 for COM1, /dev/ttyS1 for COM2 and so on, unless the file says otherwise. A missing
// file gives the defaults without a word; anything else not used is listed in `problems`.
SerialPortMap ReadSerialPortMap(const std::string& path);
SerialPortPaths DefaultSerialPortPaths();

// A serial port on a POSIX terminal device (a serial adapter, or a pseudo-terminal in tests).
struct TermiosTimeouts {
    int firstByteMs = 150;  // how long Gets waits for anything to arrive
    int quietMs = 30;       // a reply is over once the line has been quiet this long
    int writeMs = 2000;     // how long Puts waits for room to send
};

class TermiosSerialPort final : public SerialPort {
  public:
    explicit TermiosSerialPort(SerialPortPaths paths, TermiosTimeouts timeouts = {});
    ~TermiosSerialPort() override;
    TermiosSerialPort(const TermiosSerialPort&) = delete;
    TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

    int Reset(int port, int receiveQueue, int transmitQueue) override;
    int Baud(int port, int code) override;
    int Dtr(int port, char command) override;
    int Rts(int port, char command) override;
    int Params(int port, int parity, int stopBits, int dataBits) override;
    int Puts(int port, std::span<const uint8_t> bytes) override;
    int Gets(int port, std::span<uint8_t> into) override;
    int RxClear(int port) override;
    int Done(int port) override;

    bool IsOpen(int port) const { return Known(port) && fds_[port] >= 0; }

  private:
    bool Known(int port) const { return port >= 0 && port < kComPorts; }
    // The open descriptor, or a negative code.
    int Descriptor(int port) const;
    int ModemLine(int port, int line, char command);

    SerialPortPaths paths_;
    TermiosTimeouts timeouts_;
    std::array<int, kComPorts> fds_;
};

}  // namespace qdm
