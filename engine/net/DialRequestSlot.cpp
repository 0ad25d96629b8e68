#include "engine/net/DialRequestSlot.h"

bool CDialRequestSlot::Put(std::string text) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const bool wasEmpty = !m_text.has_value();
    m_text = std::move(text);
    return wasEmpty;
}

std::string CDialRequestSlot::Take() {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string text = m_text.value_or("");
    m_text.reset();
    return text;
}
