#pragma once

#include "platform/WindowRecord.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// Posted messages waiting for the UI thread, in posting order across all threads.
class PostQueue
{
public:
    static PostQueue& Instance();

    // False, with nothing queued, when there is no application to deliver it.
    bool Push(std::shared_ptr<WindowRecord> window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
    bool PushText(std::shared_ptr<WindowRecord> window, uint32_t msg, uintptr_t wParam, std::string text);
    // UI thread, once per wake: delivers the oldest message (dropped when its window died).
    void DeliverOne();

private:
    struct Message
    {
        std::shared_ptr<WindowRecord> window;
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
        std::string text;
        bool hasText;
    };

    bool Push(Message message);

    std::mutex m_mutex;
    std::deque<Message> m_queue;
};

} // namespace platform
