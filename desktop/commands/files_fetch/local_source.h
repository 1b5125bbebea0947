#pragma once
// The file protocol's local sources: kinds 's' (a staged file, by staging token) and 'p'
// (an attachment of a send in progress, by client message id and index).

#include <boost/asio/thread_pool.hpp>

#include "commands/files_fetch/file_protocol.h"

namespace vy::desktop {

// `pool` reads local files off the runtime's workers; it must be given.
murmelo::core::Task<FileSource> staged_file_source(std::shared_ptr<Core> core, std::shared_ptr<Staging> staging,
                                                   boost::asio::thread_pool* pool, const FileRequest& request);

}  // namespace vy::desktop
