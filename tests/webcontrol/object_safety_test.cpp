// The control's safety answers to a host of web pages, and which page
// addresses count as from an allowed site.
#include "platform/SettingsStore.h"
#include "platform/Utf16Text.h"
#include "tests/webcontrol/ConfigFolderFixture.h"
#include "webcontrol/AllowedSites.h"
#include "webcontrol/ObjectSafety.h"
#include "webcontrol/WebObj.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr std::uint32_t kCaller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
constexpr std::uint32_t kData = INTERFACESAFE_FOR_UNTRUSTED_DATA;

// The first callback tells which interfaces the object knows and the second whether the page is
// allowed. The page is allowed throughout this test, so only the interface and the option bits
// decide the answers.
TEST(ObjectSafety, OptionsOnAnAllowedPage) {
    CObjectSafety safety([](const Guid& iid) { return iid == IID_ICWebObj; }, [] { return true; });
    // 9 is neither 0 nor kCaller | kData, so an output that Get leaves unwritten shows up in the
    // checks.
    std::uint32_t supported = 9, enabled = 9;
    EXPECT_EQ(safety.Get(IID_ICWebObj, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, kCaller | kData);
    EXPECT_EQ(enabled, 0u);

    EXPECT_EQ(safety.Set(IID_ICWebObj, kCaller | kData, kCaller | kData), S_OK);
    // The second argument is a mask of the bits to change and the third gives their new state.
    // Here kCaller is cleared, while kData lies outside the mask and stays set from the call
    // before.
    EXPECT_EQ(safety.Set(IID_ICWebObj, kCaller, 0), S_OK);
    safety.Get(IID_ICWebObj, &supported, &enabled);
    EXPECT_EQ(enabled, kData);

    EXPECT_EQ(safety.Set(IID_ICWebObj, 4, 4), E_FAIL);
    // One unsupported bit in the mask fails the whole call, even beside a supported one. Options()
    // below then still gives kData, so nothing was applied in part.
    EXPECT_EQ(safety.Set(IID_ICWebObj, kCaller | 4, kCaller), E_FAIL);
    EXPECT_EQ(safety.Options(), kData);

    EXPECT_EQ(safety.Get(IID_ICWebObj, nullptr, &enabled), E_POINTER);
    EXPECT_EQ(safety.Get(IID_ICWebObj, &supported, nullptr), E_POINTER);
    // Both are filled again so that the zeros below prove that Get clears its outputs even when it
    // returns E_NOINTERFACE.
    supported = enabled = 9;
    EXPECT_EQ(safety.Get(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety.Set(IID_IClassFactory, kCaller, kCaller), E_NOINTERFACE);
}

TEST(ObjectSafety, APageNotOnTheListGetsNothing) {
    bool allowed = true;
    // The flag is captured by reference, so the test can withdraw the permission after options
    // were set. The object has to ask the callback again on later calls instead of keeping its
    // first answer.
    CObjectSafety safety([](const Guid&) { return true; }, [&] { return allowed; });
    ASSERT_EQ(safety.Set(IID_ICWebObj, kCaller | kData, kCaller | kData), S_OK);
    allowed = false;
    std::uint32_t supported = 9, enabled = 9;
    // A page off the list still gets S_OK from Get. The refusal shows only in the two zero values,
    // whereas Set fails outright, even when it would just clear a bit.
    EXPECT_EQ(safety.Get(IID_ICWebObj, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety.Set(IID_ICWebObj, kCaller, 0), E_FAIL);
}

TEST(AllowedSites, PagesMatchByScheme_Host_AndPort) {
    // The list mixes commas, semicolons and spaces as separators. The ftp entry is dropped, which
    // leaves three sites, and the last one must match in lower case and without its default port
    // 443.
    const std::vector<WebOrigin> sites =
        ParseAllowedSites("https://www.provider.example, http://127.0.0.1:8080;  ftp://x.example "
                          "https://Shop.Provider.Example:443/");
    ASSERT_EQ(sites.size(), 3u);
    // Several refused addresses begin with the full text of an allowed one, such as port 80801
    // after 8080, so comparing prefixes would let them in.
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://www.provider.example/dial.html?n=1", true},
        {"HTTPS://WWW.PROVIDER.EXAMPLE", true},
        {"https://www.provider.example:443/", true},
        {"https://shop.provider.example/x", true},
        {"http://127.0.0.1:8080/page", true},
        {"http://www.provider.example/", false},       // other scheme
        {"https://www.provider.example:8443/", false}, // other port
        {"http://127.0.0.1/page", false},
        {"http://127.0.0.1:80801/page", false},
        {"https://www.provider.example.evil.example/", false},
        {"https://www.provider.example@evil.example/", false}, // the host is after '@'
        {"https://evil.example\\@www.provider.example/", false},
        {"https://evil.example/?https://www.provider.example", false},
        {"ftp://x.example/", false},
        {"file:///tmp/dial.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAllowedPage(c.url, sites), c.allowed) << c.url;
    }
}

using WebObjSafety = ConfigFolderTest;

TEST_F(WebObjSafety, TheObjectChecksItsPageAgainstTheSetting) {
    CWebObj* obj = new CWebObj([] { return std::vector<AudioDeviceInfo>{}; });
    std::uint32_t supported = 9, enabled = 9;
    // No page (the dialer's own use): nothing to negotiate.
    EXPECT_EQ(obj->SetInterfaceSafetyOptions(IID_ICWebObj, kCaller, kCaller), E_FAIL);

    obj->SetPageAddress("https://www.provider.example/dial.html");
    EXPECT_EQ(obj->SetInterfaceSafetyOptions(IID_ICWebObj, kCaller, kCaller), E_FAIL)
        << "no setting: no site is allowed";
    // The page address is already set and is not set again, so the success below shows that the
    // list is read when options are requested, not when the page is assigned.
    ASSERT_TRUE(SettingsStore::Instance().SetValue(
        Hive::CurrentUser, kAllowedSitesKey, kAllowedSitesValue,
        SettingValue::String(Utf8ToUtf16("https://www.provider.example"))));
    EXPECT_EQ(obj->SetInterfaceSafetyOptions(IID_ICWebObj, kCaller | kData, kCaller | kData), S_OK);
    obj->GetInterfaceSafetyOptions(IID_ICWebObj, &supported, &enabled);
    EXPECT_EQ(enabled, kCaller | kData);

    // Options granted under the earlier page must not be reported for the new one on the same
    // object.
    obj->SetPageAddress("https://evil.example/");
    obj->GetInterfaceSafetyOptions(IID_ICWebObj, &supported, &enabled);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
    obj->Release();
}

} // namespace
