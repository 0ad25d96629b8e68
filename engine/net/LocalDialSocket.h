// The dial-request channel the kernel vouches for: a Unix datagram socket
// bound at a path in the user's private runtime folder, on which the web
// dialing control sends each number. Unlike the UDP dial-request port, no
// port changes hands here: the kernel attaches the sending process's
// credentials to every datagram (SO_PASSCRED), and a datagram is queued
// only when its sender runs as this process's (effective) user.
//
// A queued datagram is an ENGINE_DGRAM_LOCAL record with an empty source
// address and port 0; like the UDP socket's it passes on only when it is
// longer than LOCAL_SOCKET_MIN_LENGTH and shorter than UDP_RECEIVE_LIMIT,
// and is dropped when the queue is full.
//
// Open binds the path. A socket file left behind by a dialer that ended
// is replaced; one that a running dialer still receives on is left alone
// (EADDRINUSE), and anything else at the path is never removed (EEXIST).
// The destructor removes the socket file it made.
//
// Threads: Open, SetQueue, StartReceiveThread and the destructor belong to
// the owner's thread; the receive thread only queues. The lock and queue
// must outlive the socket's use of them.
#pragma once

#include "engine/sip/SipQueue.h"

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>

class CLocalDialSocket {
  public:
    explicit CLocalDialSocket(std::string path);
    ~CLocalDialSocket();
    CLocalDialSocket(const CLocalDialSocket&) = delete;
    CLocalDialSocket& operator=(const CLocalDialSocket&) = delete;

    // Binds the path: 0 on success, else the error (EINVAL for an empty or
    // overlong path).
    int Open();
    void SetQueue(CSyncLock* lock, CSipQueue* queue);
    // Starts the receive thread unless one runs or the socket is not open.
    bool StartReceiveThread();

    const std::string& Path() const { return m_path; }

  private:
    void ReceiveThread();
    void Queue(const char* data, std::size_t length);

    const std::string m_path;
    int m_fd = -1;
    int m_stopFd = -1;
    ino_t m_inode = 0; // of the socket file Open made
    std::thread m_thread;

    std::mutex m_sinkMutex;
    CSyncLock* m_lock = nullptr;
    CSipQueue* m_queue = nullptr;
};
