// The machine-wide classes file belongs to the installation the program
// runs from: the etc/ of its prefix, /etc for the prefix /usr.
#include "platform/MachineClasses.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MachineClasses, TheFileFollowsThePrefix) {
    const struct {
        const char* prefix;
        const char* file;
    } cases[] = {
        {"/usr", "/etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg"},
        {"/usr/", "/etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg"},
        {"/usr/local", "/usr/local/etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg"},
        {"/opt/halvix-brio", "/opt/halvix-brio/etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg"},
        {"/home/u/build", "/home/u/build/etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg"},
        {"/", "/etc/Halvix_Brio/HKEY_CLASSES_ROOT.reg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MachineClassesFileOf(c.prefix), c.file) << c.prefix;
}

} // namespace
} // namespace platform
