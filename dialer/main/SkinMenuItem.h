// CSkinMenuItem: the record behind one item of the main window's three skin
// pop-up menus ([MENUINFO1..3]), and what choosing an item of each type
// stands for.
#pragma once

#include <QString>

class CSkinMenuItem {
  public:
    CSkinMenuItem(int type, int urlId, QString title)
        : type(type), urlId(urlId), title(std::move(title)) {}

    int type;
    int urlId;     // the number after ";urlid=" in a web page's "?d=" parameter
    QString title; // window title of a type 3 item's web pop-up

    static constexpr int kWebPopup = 3;

    // The skin button a menu type presses: 1 settings (17), 2 login (18),
    // 4 dial (20), 5 hang up (22), 6 clear (21), 7 test call (36), 8 About
    // (37), 9 call log (38). 0 for type 3 (a web pop-up of urlId) and for
    // every unknown type, which does nothing.
    static int ButtonForType(int type) {
        switch (type) {
        case 1:
            return 17;
        case 2:
            return 18;
        case 4:
            return 20;
        case 5:
            return 22;
        case 6:
            return 21;
        case 7:
            return 36;
        case 8:
            return 37;
        case 9:
            return 38;
        default:
            return 0;
        }
    }
};
