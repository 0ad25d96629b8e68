// CObjectSafety: the control's answers to a host's safety questions
// (IObjectSafety). Pages from allowed sites may have the two options
// INTERFACESAFE_FOR_UNTRUSTED_CALLER and _DATA set; any other page is
// told that nothing is supported and cannot set them. The options start
// empty. Owner's thread only.
#pragma once

#include "platform/ComObjects.h"

#include <cstdint>
#include <functional>

class CObjectSafety {
  public:
    // `hasInterface` tells which interface ids the object has;
    // `pageAllowed` whether the page the object is on now is from an
    // allowed site.
    CObjectSafety(std::function<bool(const platform::Guid&)> hasInterface,
                  std::function<bool()> pageAllowed);

    platform::HRESULT Get(const platform::Guid& iid, std::uint32_t* supported,
                          std::uint32_t* enabled) const;
    platform::HRESULT Set(const platform::Guid& iid, std::uint32_t mask, std::uint32_t enabled);

    std::uint32_t Options() const { return options_; }

  private:
    std::function<bool(const platform::Guid&)> hasInterface_;
    std::function<bool()> pageAllowed_;
    std::uint32_t options_ = 0;
};
