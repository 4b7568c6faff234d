/*
 * Ties a watch on one source to an object's lifetime, registered with the shared server connection
 * if there is one.
 */
#include "audio/sourcewatch.h"

#include "audio/soundserver.h"

namespace audio::sound {

SourceWatch::SourceWatch(std::string source, std::function<void()> gone, std::function<void(std::string)> named)
    : server_(ServerConnection::get())
{
    // Without libpulse's loop: unwatched, as with no server.
    if (server_)
        id_ = server_->watch(std::move(source), {std::move(gone), std::move(named),
                                                 [this] { watching_.store(true, std::memory_order_release); }});
}

SourceWatch::~SourceWatch()
{
    // The registered callback writes to watching_ through this, so it must be withdrawn before the
    // members are destroyed.
    if (server_)
        server_->unwatch(id_);
}

} // namespace audio::sound
