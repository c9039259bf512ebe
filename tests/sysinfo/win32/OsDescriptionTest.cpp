// The description of the running system: the numbers GetVersionExA reports.
#include <gtest/gtest.h>

#include <windows.h>

#include "sysinfo/SystemInfo.h"

namespace ostravine {
namespace {

TEST(OsDescriptionTest, OfThisSystem) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExA(&info));
#pragma GCC diagnostic pop
    ASSERT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    const std::string text = OsDescription();
    const std::string numbers = " (NT." + std::to_string(info.dwMajorVersion) + "." +
                                std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber) + ") " +
                                info.szCSDVersion;
    ASSERT_GE(text.size(), numbers.size()) << text;
    EXPECT_EQ(text.substr(text.size() - numbers.size()), numbers) << text;
    // The manifest names every Windows up to 10, so GetVersionExA reports
    // the system's own version, as the kernel's RtlGetVersion gives it,
    // not the 6.2 of a program without one.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    OSVERSIONINFOW kernel{};
    kernel.dwOSVersionInfoSize = sizeof kernel;
    ASSERT_EQ(rtlGetVersion(&kernel), 0);
    EXPECT_EQ(info.dwMajorVersion, kernel.dwMajorVersion) << text;
    EXPECT_EQ(info.dwMinorVersion, kernel.dwMinorVersion) << text;
    EXPECT_EQ(info.dwBuildNumber, kernel.dwBuildNumber) << text;
}

}  // namespace
}  // namespace ostravine
