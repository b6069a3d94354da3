/*
 * Builds a throw-away tree shaped like the parts of sysfs the device map reads, then checks what
 * SysfsDeviceMap::Read returns and which ports FillPortList keeps. Each test fills the tree
 * through AddTty, AddVirtualTty and BindDriver, then compares Map() or Ports() with expected
 * lists. By those lists, a tty becomes an entry named after its driver plus a per-driver number in
 * natural tty order, with ftdi_sio named vcp. Virtual ttys and ttys whose driver sits too far up
 * give no entry, and only the ftdi_sio ports reach the port list.
 */
#include "app/posix/SysfsDeviceMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace klx {
namespace {

namespace fs = std::filesystem;

// A throw-away copy of the parts of /sys that the device map reads: class/tty entries that link
// into devices/, device links, and driver links into bus/.
class FakeSysfs : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the trailing XXXXXX in place, so it needs the string's writable buffer,
        // and the filled-in string becomes the root. A null return means no folder was made, and
        // the test stops there.
        std::string pattern = (fs::temp_directory_path() / "klx-sysfs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // class/tty exists from the start so that a tree with no ttys still has the folder the map
        // scans; MissingTtyClassGivesAnEmptyMap removes it on purpose.
        fs::create_directories(root_ / "class" / "tty");
    }

    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, ignored);
    }

    // A tty without hardware (virtual console, pseudo-terminal master, console).
    void AddVirtualTty(const std::string& name) {
        const fs::path ttyDir = root_ / "devices" / "virtual" / "tty" / name;
        fs::create_directories(ttyDir);
        fs::create_directory_symlink(ttyDir, root_ / "class" / "tty" / name);
    }

    // A tty whose device lives at devices/<devicePath>; the driver link, if any, is put on the
    // device itself.
    void AddTty(const std::string& name, const std::string& devicePath, const std::string& driver) {
        const fs::path device = root_ / "devices" / devicePath;
        const fs::path ttyDir = device / "tty" / name;
        fs::create_directories(ttyDir);
        fs::create_directory_symlink(ttyDir, root_ / "class" / "tty" / name);
        // The device link is what ties a tty to its hardware; virtual ttys get none, and the
        // expectations show they never reach the map.
        fs::create_directory_symlink(device, ttyDir / "device");
        // An empty driver leaves the device unbound, so a test can bind a parent instead, as
        // TakesTheDriverFromTheParentWhenTheDeviceHasNone does.
        if (!driver.empty())
            BindDriver(devicePath, driver);
    }

    void BindDriver(const std::string& devicePath, const std::string& driver) {
        // Every driver sits under one bus folder; only the driver folder's name shows up in the
        // expected entries.
        const fs::path driverDir = root_ / "bus" / "any" / "drivers" / driver;
        fs::create_directories(driverDir);
        fs::create_directory_symlink(driverDir, root_ / "devices" / devicePath / "driver");
    }

    std::vector<DeviceMapEntry> Map() const { return SysfsDeviceMap(root_.string()).Read(); }

    std::vector<std::string> Ports() const {
        std::vector<std::string> list;
        FillPortList(SysfsDeviceMap(root_.string()), list);
        return list;
    }

    fs::path root_;
};

// Joins each entry's kernel name and port name with a space, so one comparison checks both fields
// and their order.
std::vector<std::string> KernelNames(const std::vector<DeviceMapEntry>& map) {
    std::vector<std::string> names;
    for (const DeviceMapEntry& entry : map)
        names.push_back(entry.kernelName + " " + entry.portName);
    return names;
}

TEST_F(FakeSysfs, ListsTheFtdiAdapterOnlyAmongMixedPorts) {
    AddTty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "ftdi_sio");
    // The USB interface above ttyUSB0 is bound to ftdi_sio as well, as on real hardware, so the
    // entry must come out once and not twice.
    BindDriver("pci0/usb1/1-1/1-1:1.0", "ftdi_sio");
    AddTty("ttyACM0", "pci0/usb1/1-2/1-2:1.0", "cdc_acm");
    AddTty("ttyS0", "platform/serial8250", "serial8250");
    AddVirtualTty("ptmx");
    AddVirtualTty("tty0");
    AddVirtualTty("console");

    // Each name is the driver plus its own counter. For example, serial8250 with index 0 gives
    // serial82500.
    EXPECT_EQ(KernelNames(Map()), (std::vector<std::string>{
                                      "\\device\\cdc_acm0 /dev/ttyACM0",
                                      "\\device\\serial82500 /dev/ttyS0",
                                      "\\device\\vcp0 /dev/ttyUSB0",
                                  }));
    // Of the three hardware ports, only the ftdi_sio one is listed.
    EXPECT_EQ(Ports(), (std::vector<std::string>{"/dev/ttyUSB0"}));
}

TEST_F(FakeSysfs, NumbersEachDriverInNaturalTtyOrder) {
    AddTty("ttyUSB10", "usb/a/ttyUSB10", "ftdi_sio");
    AddTty("ttyUSB2", "usb/b/ttyUSB2", "ftdi_sio");
    AddTty("ttyUSB1", "usb/c/ttyUSB1", "pl2303");
    AddTty("ttyUSB9", "usb/d/ttyUSB9", "ftdi_sio");
    AddTty("ttyS1", "platform/port1", "port");
    AddTty("ttyS0", "platform/port0", "port");

    // Numbering follows the tty numbers 2, 9 and 10 as numbers, not as strings, where ttyUSB10
    // would come first, giving vcp0, vcp1 and vcp2. The pl2303 port keeps its own counter and
    // becomes pl23030.
    EXPECT_EQ(KernelNames(Map()), (std::vector<std::string>{
                                      "\\device\\port0 /dev/ttyS0",
                                      "\\device\\port1 /dev/ttyS1",
                                      "\\device\\pl23030 /dev/ttyUSB1",
                                      "\\device\\vcp0 /dev/ttyUSB2",
                                      "\\device\\vcp1 /dev/ttyUSB9",
                                      "\\device\\vcp2 /dev/ttyUSB10",
                                  }));
    EXPECT_EQ(Ports(), (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB9", "/dev/ttyUSB10"}));
}

// Some USB-serial drivers hang the tty below the USB interface and bind only the interface.
TEST_F(FakeSysfs, TakesTheDriverFromTheParentWhenTheDeviceHasNone) {
    // The tty's own device gets no driver, so the driver must come from the interface one level up
    // and not from usb two levels up.
    AddTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", "");
    BindDriver("usb1/1-1/1-1:1.0", "ftdi_sio");
    BindDriver("usb1/1-1", "usb");

    EXPECT_EQ(Ports(), (std::vector<std::string>{"/dev/ttyUSB0"}));
}

// The generic USB device driver two levels up says nothing about the port.
TEST_F(FakeSysfs, DoesNotNameAPortAfterADistantAncestorsDriver) {
    AddTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", "");
    // Only the grandparent is bound, and a driver that far up names no entry.
    BindDriver("usb1/1-1", "ftdi_sio");

    EXPECT_TRUE(Map().empty());
}

TEST_F(FakeSysfs, TurnsTheSysfsSlashMarkIntoAPath) {
    AddTty("serial!ftdi0", "usb/a/port", "ftdi_sio");

    // The "!" in the sysfs name stands for a "/" in the device path.
    EXPECT_EQ(Ports(), (std::vector<std::string>{"/dev/serial/ftdi0"}));
}

TEST_F(FakeSysfs, OnlyVirtualTtysGiveAnEmptyMap) {
    AddVirtualTty("ptmx");
    AddVirtualTty("tty1");

    EXPECT_TRUE(Map().empty());
    // The list starts with a stale item to show that FillPortList replaces the contents and does
    // not append.
    std::vector<std::string> list = {"stale"};
    FillPortList(SysfsDeviceMap(root_.string()), list);
    EXPECT_TRUE(list.empty());
}

TEST_F(FakeSysfs, MissingTtyClassGivesAnEmptyMap) {
    fs::remove_all(root_ / "class");

    EXPECT_TRUE(Map().empty());
    // A root that does not exist at all also reads as empty, with no exception.
    EXPECT_TRUE(SysfsDeviceMap((root_ / "does-not-exist").string()).Read().empty());
}

} // namespace
} // namespace klx
