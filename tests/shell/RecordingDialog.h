// A skinned dialog that writes every hook call into a log, for tests.
#pragma once

#include "shell/SkinDialog.h"

#include <QString>

#include <string>
#include <vector>

namespace skintest {

// Qt text becomes UTF-8 here, so log entries can be compared with plain narrow literals.
inline std::string S(const QString& s) {
    return s.toStdString();
}
// Prints edges, not sizes: a box 200 wide and 22 high at (20,44) reads {20,44,220,66}.
inline std::string R(const WinRect& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

// The hooks append strings built from their arguments to one shared log, so a test can compare the
// order of calls as well as their content. Message boxes and window drags are kept apart, in boxes
// and drags, and do not show up in the log.
class RecordingDialog : public CSkinDialog {
  public:
    std::vector<std::string> log;
    std::vector<std::string> boxes;
    int drags = 0;

    // Lets a test drop the entries made during set-up. Only log is emptied; boxes and drags keep
    // what they have gathered.
    void Clear() { log.clear(); }
    void Add(std::string s) { log.push_back(std::move(s)); }

    void OnSkinImageClick(const QString& name) override { Add("image:" + S(name)); }
    void OnSkinButton(int id, int x, int y) override {
        Add("button:" + std::to_string(id) + ":" + std::to_string(x) + ":" + std::to_string(y));
    }
    void OnSkinLabelClick(const QString& name) override { Add("label:" + S(name)); }
    void OnAfterLabelClick() override { Add("afterlabel"); }
    void OnSkinHover(const QString& name, QPoint p) override {
        Add("hover:" + S(name) + ":" + std::to_string(p.x()) + ":" + std::to_string(p.y()));
    }
    // The entry is added before the base class runs, so any hook the base raises in turn comes
    // after it in the log.
    void OnSkinTrackbarIndex(int index, int code, int pos) override {
        Add("track:" + std::to_string(index) + ":" + std::to_string(code) + ":" +
            std::to_string(pos));
        CSkinDialog::OnSkinTrackbarIndex(index, code, pos);
    }
    void OnVolumeChanged(int kind, int value) override {
        Add("volume:" + std::to_string(kind) + ":" + std::to_string(value));
    }
    void OnSkinText(int n, const QString& name, const QString& key) override {
        Add("text:" + std::to_string(n) + ":" + S(name) + ":" + S(key));
    }
    // The texts are joined without separators around the rectangle, so an empty field leaves no
    // trace in the entry.
    void OnSkinPhoneNumber(int n, const QString& f2, const QString& f3, const QString& f4,
                           const QString& f5, const QString& f6, const WinRect& r,
                           const QString& f11, const QString& f12) override {
        Add("phone:" + std::to_string(n) + ":" + S(f2) + S(f3) + S(f4) + S(f5) + S(f6) + R(r) +
            S(f11) + S(f12));
    }
    void OnSkinControl(int n, const QString& a, const QString& b, const QString& c,
                       const QString& d, const QString& e, const QString& f, const WinRect& r,
                       const QString& g, const QString& h) override {
        Add("control:" + std::to_string(n) + ":" + S(a) + S(b) + S(c) + S(d) + S(e) + S(f) + R(r) +
            S(g) + S(h));
    }
    void OnSkinMenuItem(int menu, int position, const QString& a, const QString& b,
                        const QString& c) override {
        Add("menu:" + std::to_string(menu) + ":" + std::to_string(position) + ":" + S(a) + S(b) +
            S(c));
    }
    void OnSkinCheckBox(int index, const QString& a, const QString& b, const WinRect& r,
                        const QString& c) override {
        Add("check:" + std::to_string(index) + ":" + S(a) + S(b) + R(r) + S(c));
    }
    std::intptr_t OnUserMessage24(std::uintptr_t w, std::intptr_t l) override {
        Add("user24:" + std::to_string(w) + ":" + std::to_string(l));
        return 0;
    }
    std::intptr_t OnTrayNotify(std::uintptr_t w, std::intptr_t l) override {
        Add("tray:" + std::to_string(w) + ":" + std::to_string(l));
        return 0;
    }
    // Answers 34 without logging, so a test can recognise this handler by its return value alone.
    std::intptr_t OnUserMessage34(std::uintptr_t, std::intptr_t) override { return 34; }
    int OnSkinTimer(unsigned id) override {
        Add("timer:" + std::to_string(id));
        return 0;
    }
    void OnTrayOpen() override { Add("trayopen"); }
    void OnTrayClose() override { Add("trayclose"); }
    void OnAbout() override { Add("about"); }
    void OnCommand(unsigned id) override { Add("command:" + std::to_string(id)); }
    void OnOK() override { Add("ok"); }
    void OnCancel() override { Add("cancel"); }
    void OnClose() override { Add("close"); }

  protected:
    // Counts the request and does not call the base class, so no real drag starts during a test.
    void StartWindowDrag() override { ++drags; }
    // The box is stored and not shown, so a test does not wait for someone to close it. The fourth
    // argument is left out: text "Hi", caption "Skin" and flags 16 give Hi|Skin|16.
    void ShowSkinMessage(const QString& text, const QString& caption, unsigned flags,
                         const char*) override {
        boxes.push_back(S(text) + "|" + S(caption) + "|" + std::to_string(flags));
    }
};

} // namespace skintest
