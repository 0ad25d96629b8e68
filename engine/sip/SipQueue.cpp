#include "engine/sip/SipQueue.h"

#include <utility>

void StrAssign(std::string& slot, const char* source) {
    if (source) {
        slot.assign(source);
    } else {
        slot.clear();
    }
}

void StrAssign(std::optional<std::string>& slot, const char* source) {
    if (source) {
        slot.emplace(source);
    } else {
        slot.reset();
    }
}

SipQueueItem::SipQueueItem(int kind_, const char* list_, const char* user_, const char* password_)
    : kind(kind_) {
    StrAssign(list, list_);
    StrAssign(user, user_);
    StrAssign(password, password_);
}

SipQueueItem::SipQueueItem(int kind_, const char* callId_, int port_, const char* number_,
                           const char* user_, const char* password_, int codec_)
    : kind(kind_), port(port_), codec(codec_) {
    StrAssign(callId, callId_);
    StrAssign(number, number_);
    StrAssign(user, user_);
    StrAssign(password, password_);
}

SipQueueItem::SipQueueItem(int kind_, std::string text_, const char* sourceAddress_,
                           int sourcePort_)
    : kind(kind_), text(std::move(text_)), sourcePort(sourcePort_) {
    StrAssign(sourceAddress, sourceAddress_);
}

SipQueueItem::SipQueueItem(int kind_, int value_) : kind(kind_), value(value_) {}

SipQueueItem::SipQueueItem(int transactionKind_, const char* text_, const char* callId_,
                           std::int64_t dueTime_, int type)
    : SipQueueItem(text_, callId_, dueTime_, type) {
    transactionKind = transactionKind_;
}

SipQueueItem::SipQueueItem(const char* text_, const char* callId_, std::int64_t dueTime_, int type)
    : kind(type), dueTime(dueTime_) {
    StrAssign(text, text_);
    StrAssign(callId, callId_);
}

void CSipQueue::PushBack(std::unique_ptr<SipQueueItem> item) {
    if (!item) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    items_.push_back(std::move(item));
    if (notify_) {
        notify_();
    }
}

void CSipQueue::SetPushNotify(std::function<void()> notify) {
    std::lock_guard<std::mutex> guard(mutex_);
    notify_ = std::move(notify);
}

std::unique_ptr<SipQueueItem> CSipQueue::PopFront() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (items_.empty()) {
        return nullptr;
    }
    std::unique_ptr<SipQueueItem> item = std::move(items_.front());
    items_.pop_front();
    return item;
}
