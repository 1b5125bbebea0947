#pragma once
// The files the service serves for download (GET v1/attachments/{id}, GET v1/files/{id}
// and its thumbnail), the link previews it made with their images, and the faults a
// download can meet.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <boost/json/object.hpp>

namespace vy::testing::fake {

struct Attachment;
struct World;

struct StoredDownload {
  boost::json::object record;   // the attachment as GET v1/attachments/{id} answers it
  std::string conversation_id;  // members of this chat may fetch it
  std::string bytes;            // what GET v1/files/{id} serves
  // The next `cut_times` answers announce the whole length, send `cut_after` bytes and close.
  std::size_t cut_after = 0;
  int cut_times = 0;
  int served = 0;  // complete or partial answers of v1/files/{id}
};

// A page the service knows how to preview: a message whose text holds its address gets
// the preview (unless the sender asked for none); members of the chats it went to may
// fetch its image.
struct StoredLinkPreview {
  std::string url;
  boost::json::object record;  // the message's "link_preview"
  std::string image;           // empty: no image
  std::string image_type = "image/jpeg";
  std::set<std::string> conversations;
};

struct DownloadsWorld {
  std::map<std::string, StoredDownload> files;  // by attachment id
  std::map<std::string, StoredLinkPreview> link_previews;  // by preview id
};

// Puts a downloadable file into the service as an upload would have left it.
void seed_download(World& w, const Attachment& attachment, const std::string& conversation_id, std::string bytes);
// Makes the uploads a message names (`parts`' "attachment" and "attachments")
// downloadable by the chat's members, marking pictures as having a thumbnail.
void publish_attachments(World& w, const std::string& conversation_id, boost::json::object& parts);
// The first known preview whose address `text` holds becomes the message's.
void attach_link_preview(World& w, const std::string& conversation_id, const std::string& text,
                         boost::json::object& parts);
// Teaches the service a page's preview; its id.
std::string seed_link_preview(World& w, const std::string& url, const std::string& title, std::string image,
                              std::string image_type = "image/jpeg");

}  // namespace vy::testing::fake
