// A mocked sysfs and udev for the tests that need a dock to come and go:
// umockdev's test bed. The program must run under umockdev-wrapper, which
// preloads the redirection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <umockdev.h>

// A mocked sysfs shaped like the kernel's. libudev reads the one made last,
// so a test keeps one at a time. Adding a device also sends its "add"
// uevent, as the kernel does.
class Testbed {
public:
    Testbed() : bed_(umockdev_testbed_new()) {}
    ~Testbed() { g_object_unref(bed_); }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // A device as a USB hub port enumerates it ("1-1").
    std::string AddUsbDevice(const char* name, const char* vendor, const char* product) {
        return Take(umockdev_testbed_add_device(bed_, "usb", name, nullptr, "idVendor", vendor,
                                                "idProduct", product, nullptr, "DEVTYPE",
                                                "usb_device", nullptr));
    }

    // Interface 0 of a USB device, its usb-serial port and that port's tty
    // ("ttyUSB3" for /dev/ttyUSB3), as a serial driver binds them. Returns
    // the sysfs paths from the interface down to the tty.
    struct SerialPort {
        std::string interface, port, tty;
    };
    SerialPort AddSerialPort(const std::string& usbDevice, const std::string& ttyName) {
        SerialPort p;
        const std::string interface = usbDevice.substr(usbDevice.rfind('/') + 1) + ":1.0";
        p.interface = Take(umockdev_testbed_add_device(
            bed_, "usb", interface.c_str(), usbDevice.c_str(), "bInterfaceClass", "ff", nullptr,
            "DEVTYPE", "usb_interface", nullptr));
        p.port = Take(umockdev_testbed_add_device(bed_, "usb-serial", ttyName.c_str(),
                                                  p.interface.c_str(), nullptr, nullptr));
        p.tty = AddTty(ttyName, p.port.c_str());
        return p;
    }

    // A tty with no USB device above it, like a built-in UART's ttyS0.
    std::string AddPlatformTty(const std::string& ttyName) {
        std::string uart = Take(
            umockdev_testbed_add_device(bed_, "platform", "serial8250", nullptr, nullptr, nullptr));
        return AddTty(ttyName, uart.c_str());
    }

    void Uevent(const std::string& syspath, const char* action) {
        umockdev_testbed_uevent(bed_, syspath.c_str(), action);
    }

    // The device's "remove", then the device gone from sysfs: by the time a
    // listener reads the event the device is gone, as with the kernel. (The
    // test bed builds the event from sysfs, so it is sent first.)
    void Unplug(const std::string& syspath) {
        Uevent(syspath, "remove");
        umockdev_testbed_remove_device(bed_, syspath.c_str());
    }

private:
    std::string AddTty(const std::string& name, const char* parent) {
        const std::string node = "/dev/" + name;
        return Take(umockdev_testbed_add_device(bed_, "tty", name.c_str(), parent, nullptr,
                                                "DEVNAME", node.c_str(), nullptr));
    }

    static std::string Take(gchar* path) {
        EXPECT_NE(path, nullptr) << "the test bed did not add a device";
        std::string s = path ? path : "";
        g_free(path);
        return s;
    }

    UMockdevTestbed* bed_;
};
