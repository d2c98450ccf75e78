// Dock discovery and hot-plug against umockdev: libudev's own code reads a
// mocked sysfs and receives the test bed's uevents. The program must run
// under umockdev-wrapper, which preloads the redirection.
#include "dock/ringsim_fixture.h"
#include "platform/udev_monitor.h"
#include "platform/udev_ports.h"
#include "platform/udev_testbed.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <poll.h>
#include <string>
#include <umockdev.h>
#include <vector>

namespace korvi {

void PrintTo(UsbEvent event, std::ostream* os) {
    switch (event) {
    case UsbEvent::None:
        *os << "None";
        break;
    case UsbEvent::Arrival:
        *os << "Arrival";
        break;
    case UsbEvent::Removal:
        *os << "Removal";
        break;
    }
}

bool operator==(const TtyDevice& a, const TtyDevice& b) {
    return a.devicePath == b.devicePath && a.usbVendor == b.usbVendor &&
           a.usbProduct == b.usbProduct;
}

void PrintTo(const TtyDevice& tty, std::ostream* os) {
    *os << tty.devicePath << " (" << tty.usbVendor << ":" << tty.usbProduct << ")";
}

} // namespace korvi

using namespace korvi;

namespace {

class Udev : public ::testing::Test {
protected:
    void SetUp() override {
        // umockdev tells only while a test bed exists.
        Testbed probe;
        ASSERT_TRUE(umockdev_in_mock_environment())
            << "run this program under umockdev-wrapper: libudev would read the real /sys";
    }
};

std::string FindDock() {
    return FirstMatchingTty(EnumerateTtyDevices(), "10c4", "ea60");
}

std::vector<TtyDevice> SortedTtys() {
    std::vector<TtyDevice> ttys = EnumerateTtyDevices();
    std::sort(ttys.begin(), ttys.end(), [](const TtyDevice& a, const TtyDevice& b) {
        return DevicePathLess(a.devicePath, b.devicePath);
    });
    return ttys;
}

// The next event the monitor reports, waiting for its descriptor up to 5 s;
// nothing when none came.
std::optional<UsbEvent> NextEvent(UsbMonitor& monitor) {
    pollfd p{monitor.Fd(), POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, 5000);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return std::nullopt;
    return monitor.Read();
}

TEST_F(Udev, DiscoveryFindsTheDockByItsUsbParent) {
    struct Usb {
        const char* name;
        const char* vendor;
        const char* product;
        const char* tty;
    };
    struct Case {
        const char* name;
        std::vector<Usb> usb;
        std::vector<const char*> platformTtys;
        std::vector<TtyDevice> ttys; // in device-path order
        const char* dock;
    };
    const Case cases[] = {
        {"the dock",
         {{"1-1", "10c4", "ea60", "ttyUSB3"}},
         {},
         {{"/dev/ttyUSB3", "10c4", "ea60"}},
         "/dev/ttyUSB3"},
        {"another USB serial adapter",
         {{"1-1", "0403", "6001", "ttyUSB0"}},
         {},
         {{"/dev/ttyUSB0", "0403", "6001"}},
         ""},
        {"same vendor, another product",
         {{"1-1", "10c4", "ea70", "ttyUSB0"}},
         {},
         {{"/dev/ttyUSB0", "10c4", "ea70"}},
         ""},
        // ttyUSB10 sits on the first hub port, so neither sysfs order nor
        // plain text order puts ttyUSB2 first.
        {"two docks: the first in device-path order",
         {{"1-1", "10c4", "ea60", "ttyUSB10"}, {"1-2", "10c4", "ea60", "ttyUSB2"}},
         {},
         {{"/dev/ttyUSB2", "10c4", "ea60"}, {"/dev/ttyUSB10", "10c4", "ea60"}},
         "/dev/ttyUSB2"},
        {"a tty without a USB parent", {}, {"ttyS0"}, {{"/dev/ttyS0", "", ""}}, ""},
        {"the dock among other ports",
         {{"1-1", "0403", "6001", "ttyUSB0"}, {"1-2", "10c4", "ea60", "ttyUSB1"}},
         {"ttyS0"},
         {{"/dev/ttyS0", "", ""},
          {"/dev/ttyUSB0", "0403", "6001"},
          {"/dev/ttyUSB1", "10c4", "ea60"}},
         "/dev/ttyUSB1"},
        {"nothing plugged in", {}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testbed bed;
        for (const Usb& usb : c.usb)
            bed.AddSerialPort(bed.AddUsbDevice(usb.name, usb.vendor, usb.product), usb.tty);
        for (const char* tty : c.platformTtys)
            bed.AddPlatformTty(tty);
        EXPECT_EQ(SortedTtys(), c.ttys);
        EXPECT_EQ(FindDock(), c.dock);
    }
}

TEST_F(Udev, DockIsFoundOnceItsTtyArrivesAndLostWhenRemoved) {
    Testbed bed;
    UsbMonitor monitor;
    ASSERT_TRUE(monitor.Open());
    ASSERT_GE(monitor.Fd(), 0);

    const std::string usb = bed.AddUsbDevice("1-1", "10c4", "ea60");
    ASSERT_EQ(NextEvent(monitor), UsbEvent::Arrival) << "the USB device's add";
    // The driver has not made the port yet: too early to find the dock.
    EXPECT_EQ(FindDock(), "");

    // The interface's and the usb-serial port's adds come first, unreported.
    const Testbed::SerialPort port = bed.AddSerialPort(usb, "ttyUSB3");
    ASSERT_EQ(NextEvent(monitor), UsbEvent::Arrival) << "the tty's add";
    EXPECT_EQ(FindDock(), "/dev/ttyUSB3");

    // Unplugged: the kernel removes the tty first, the USB device last.
    for (const std::string& path : {port.tty, port.port, port.interface, usb})
        bed.Unplug(path);
    ASSERT_EQ(NextEvent(monitor), UsbEvent::Removal) << "the tty's remove";
    EXPECT_EQ(FindDock(), "");
    ASSERT_EQ(NextEvent(monitor), UsbEvent::Removal) << "the USB device's remove";
    EXPECT_TRUE(EnumerateTtyDevices().empty());
}

TEST_F(Udev, MonitorReportsAddAndRemoveOfUsbDevicesAndTtys) {
    Testbed bed;
    const std::string usb = bed.AddUsbDevice("1-1", "10c4", "ea60");
    const Testbed::SerialPort port = bed.AddSerialPort(usb, "ttyUSB0");
    const std::string uart = bed.AddPlatformTty("ttyS0");
    struct Case {
        const char* name;
        const std::string& device;
        const char* action;
        UsbEvent expected;
    };
    const Case cases[] = {
        {"USB device add", usb, "add", UsbEvent::Arrival},
        {"USB device remove", usb, "remove", UsbEvent::Removal},
        {"USB device change", usb, "change", UsbEvent::None},
        {"USB device bind", usb, "bind", UsbEvent::None},
        {"USB device unbind", usb, "unbind", UsbEvent::None},
        {"USB tty add", port.tty, "add", UsbEvent::Arrival},
        {"USB tty remove", port.tty, "remove", UsbEvent::Removal},
        {"USB tty change", port.tty, "change", UsbEvent::None},
        {"built-in tty add", uart, "add", UsbEvent::Arrival},
        {"built-in tty remove", uart, "remove", UsbEvent::Removal},
    };
    // The devices came before the monitor: their own adds went unheard.
    UsbMonitor monitor;
    ASSERT_TRUE(monitor.Open());
    for (const Case& c : cases) {
        bed.Uevent(c.device, c.action);
        EXPECT_EQ(NextEvent(monitor), c.expected) << c.name;
    }
}

TEST_F(Udev, MonitorPassesOverOtherDevices) {
    Testbed bed;
    const std::string usb = bed.AddUsbDevice("1-1", "10c4", "ea60");
    const Testbed::SerialPort port = bed.AddSerialPort(usb, "ttyUSB0");
    const std::string uart = bed.AddPlatformTty("ttyS0");
    const std::string uartParent = uart.substr(0, uart.rfind('/'));
    struct Case {
        const char* name;
        const std::string& device;
    };
    const Case cases[] = {
        {"USB interface", port.interface},
        {"usb-serial port", port.port},
        {"platform device", uartParent},
    };
    UsbMonitor monitor;
    ASSERT_TRUE(monitor.Open());
    for (const Case& c : cases) {
        // Were the device's add reported, it would be read before the
        // tty's remove that follows it.
        bed.Uevent(c.device, "add");
        bed.Uevent(port.tty, "remove");
        EXPECT_EQ(NextEvent(monitor), UsbEvent::Removal) << c.name;
    }
}

} // namespace

// korvi-cli flash keeps to one port from start to end: with "Dock" naming
// the ring's port and another dock plugged in, the blocks go to the ring it
// switched into its boot loader, never to the dock discovery finds.
TEST_F(Udev, AFirmwareUpdateKeepsToItsPort) {
    TempDir files;
    ScopedEnv data("XDG_DATA_HOME", files.Path().c_str());
    RingSim ring({"--flash-out", files / "flashed.bin"});
    ASSERT_FALSE(ring.Port().empty());
    Testbed bed;
    const std::string usb = bed.AddUsbDevice("1-1", "10c4", "ea60");
    bed.AddSerialPort(usb, "ttyUSB7");
    ASSERT_EQ(FindDock(), "/dev/ttyUSB7"); // another dock, as korvi-cli will see it

    // The preloaded test bed takes over every path under /dev: the ring's
    // pseudo-terminal is named through a link outside it.
    const std::string dock = files / "dock";
    std::filesystem::create_symlink(ring.Port(), dock);
    std::filesystem::create_directories(files / "korvi");
    std::ofstream(files / "korvi/setting.ini") << "[Setting]\nDock=" << dock << "\n";
    const auto image = ringsim::BuildRomImage(0x29, 256);
    std::ofstream(files / "app.rom", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    ProcessResult run = RunProcess({KORVI_CLI_PATH, "flash", files / "app.rom"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "result: 0 成功！\n");
    EXPECT_EQ(FlashedImage(files / "flashed.bin"), std::string(image.begin(), image.end()));
}
