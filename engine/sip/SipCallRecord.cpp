#include "engine/sip/SipCallRecord.h"

#include <algorithm>

SipCallRecord* SipRecordMap::Find(const std::string& callId) const {
    for (const auto& record : records_)
        if (record->callId == callId)
            return record.get();
    return nullptr;
}

SipCallRecord* SipRecordMap::Insert(std::unique_ptr<SipCallRecord> record) {
    if (SipCallRecord* existing = Find(record->callId))
        return existing;
    records_.push_back(std::move(record));
    return records_.back().get();
}

void SipRecordMap::Remove(const std::string& callId) {
    records_.erase(std::remove_if(records_.begin(), records_.end(),
                                  [&](const auto& r) { return r->callId == callId; }),
                   records_.end());
}

std::vector<SipCallRecord*> SipRecordMap::InOrder() const {
    std::vector<SipCallRecord*> out;
    out.reserve(records_.size());
    for (const auto& record : records_)
        out.push_back(record.get());
    return out;
}
