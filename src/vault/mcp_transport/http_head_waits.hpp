#pragma once
// The connections of the HTTP transport that are waiting for a request head: just accepted, kept
// alive between requests, or sending a head slowly. When every connection slot is taken these
// are the ones that give way: the one that has waited longest is shut down, and its worker,
// which ends the connection at once, serves the new one. A client that sends its request at
// once leaves this list within moments, so a crowd that trickles its heads (or sends none)
// cannot keep it out; a connection whose head has come whole is never closed for another.

#include <mutex>

namespace vault::mcp_transport {

class HeadWaits final {
 public:
  // One connection on the list, from the start of its wait for a head until this object goes
  // (once the head has come whole, or the connection ends). Its descriptor must stay open for
  // as long as the object lives: it is shut down from another thread when the connection gives
  // way, and only under the list's lock, so a descriptor closed after the object went can
  // never be shut down in its place.
  class Waiting final {
   public:
    Waiting(HeadWaits& list, int fd);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    friend class HeadWaits;
    HeadWaits& list_;
    int fd_;
    Waiting* older_ = nullptr;
    Waiting* newer_ = nullptr;
    bool listed_ = true;  // false once the connection gave way
  };

  // Shuts down the connection that has waited longest and takes it off the list; false when no
  // connection is waiting for a head.
  bool close_oldest();

 private:
  void unlink(Waiting& entry);  // with mutex_ held

  std::mutex mutex_;
  Waiting* oldest_ = nullptr;
  Waiting* newest_ = nullptr;
};

}  // namespace vault::mcp_transport
