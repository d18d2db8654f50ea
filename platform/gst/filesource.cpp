// A GstBaseSrc over a descriptor, in the shape of filesrc: pread at the
// offset asked for, a short buffer at the end of the file, EOS past it.
#include "platform/gst/filesource.h"

#include <fcntl.h>
#include <gst/base/gstbasesrc.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform::gst {
namespace {

// filesrc's element name in the graph's description; the element has no
// factory of its own (it is in no registry, so no inventory lists it).
constexpr const char* kLongName = "File Source";

// GObject casts between this struct and its parent, so parent has to stay the first member. The
// instance owns fd, path and uri until Finalize.
struct KvFileSource {
  GstBaseSrc parent;
  int fd;
  gchar* path;
  gchar* uri;
  // Set by Start from the kind of file; Fill picks pread or read by it.
  gboolean seekable;
};

struct KvFileSourceClass {
  GstBaseSrcClass parent;
};

GType kv_file_source_get_type();
// Defines kv_file_source_get_type and kv_file_source_parent_class, and expects the functions
// kv_file_source_init and kv_file_source_class_init under exactly these names.
G_DEFINE_TYPE(KvFileSource, kv_file_source, GST_TYPE_BASE_SRC)

KvFileSource* Self(gpointer p) { return reinterpret_cast<KvFileSource*>(p); }

// One of filesrc's texts, in its translation where the locale has one, with
// the file's name for its "%s".
std::string Say(const char* msgid, const char* path) {
  // dgettext gives msgid itself back when there is no translation, so the text is never empty for
  // want of one.
  std::string text = dgettext("gstreamer-1.0", msgid);
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path ? path : "");
  return text;
}

void kv_file_source_init(KvFileSource* self) {
  // GObject zeroes a new instance, and 0 is a valid descriptor: without -1 here, Finalize could
  // close one that is not the element's.
  self->fd = -1;
  self->path = nullptr;
  self->uri = nullptr;
  self->seekable = FALSE;
}

// Runs when the last reference goes. The parent's finalize comes last, since the instance must not
// be touched after it.
void Finalize(GObject* object) {
  KvFileSource* self = Self(object);
  if (self->fd >= 0) close(self->fd);
  g_free(self->path);
  g_free(self->uri);
  G_OBJECT_CLASS(kv_file_source_parent_class)->finalize(object);
}

gboolean Start(GstBaseSrc* base) {
  KvFileSource* self = Self(base);
  struct stat st {};
  if (self->fd < 0 || fstat(self->fd, &st) != 0) {
    const std::string text = Say("Could not open file \"%s\" for reading.", self->path);
    // The text goes through "%s" because a path may itself hold percent signs, which must not be
    // read as a format.
    GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("%s", text.c_str()), ("the program handed no descriptor"));
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    const std::string text = Say("\"%s\" is a directory.", self->path);
    GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("%s", text.c_str()), (nullptr));
    return FALSE;
  }
  if (S_ISSOCK(st.st_mode)) {
    const std::string text = Say("File \"%s\" is a socket.", self->path);
    GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("%s", text.c_str()), (nullptr));
    return FALSE;
  }
  // Only a regular file has a length to seek in.
  self->seekable = S_ISREG(st.st_mode);
  return TRUE;
}

// The descriptor stays open until Finalize, so a stopped element can be started again.
gboolean Stop(GstBaseSrc*) { return TRUE; }

// FALSE means the size is not known, as for a pipe.
gboolean GetSize(GstBaseSrc* base, guint64* size) {
  struct stat st {};
  if (fstat(Self(base)->fd, &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  *size = static_cast<guint64>(st.st_size);
  return TRUE;
}

gboolean IsSeekable(GstBaseSrc* base) { return Self(base)->seekable; }

gboolean Query(GstBaseSrc* base, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_URI && Self(base)->uri) {
    gst_query_set_uri(query, Self(base)->uri);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(kv_file_source_parent_class)->query(base, query);
}

// Reads until length bytes are there or the file ends, since one read may give fewer. For a file
// of 10000 bytes, offset 8192 and length 4096 give 1808 bytes, then 0: the buffer is cut to 1808
// and ends at offset 10000. A call at offset 10000 gets nothing and returns EOS.
GstFlowReturn Fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buf) {
  KvFileSource* self = Self(base);
  GstMapInfo info;
  if (!gst_buffer_map(buf, &info, GST_MAP_WRITE)) return GST_FLOW_ERROR;
  std::size_t got = 0;
  while (got < length) {
    // A duplicated descriptor shares its file position with the caller's; pread neither uses nor
    // moves it.
    const ssize_t n = self->seekable ? pread(self->fd, info.data + got, length - got, static_cast<off_t>(offset + got))
                                     : read(self->fd, info.data + got, length - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      gst_buffer_unmap(buf, &info);
      GST_ELEMENT_ERROR(base, RESOURCE, READ, (nullptr), GST_ERROR_SYSTEM);
      return GST_FLOW_ERROR;
    }
    if (n == 0) break;  // the end of the file
    got += static_cast<std::size_t>(n);
  }
  gst_buffer_unmap(buf, &info);
  if (got == 0 && length > 0) return GST_FLOW_EOS;
  if (got != length) gst_buffer_resize(buf, 0, static_cast<gssize>(got));
  GST_BUFFER_OFFSET(buf) = offset;
  GST_BUFFER_OFFSET_END(buf) = offset + got;
  return GST_FLOW_OK;
}

GstStaticPadTemplate g_srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void kv_file_source_class_init(KvFileSourceClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &g_srcTemplate);
  gst_element_class_set_static_metadata(element, kLongName, "Source/File", "Reads a file handed to the helper",
                                        "Kelvidor");
  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  base->start = Start;
  base->stop = Stop;
  base->get_size = GetSize;
  base->is_seekable = IsSeekable;
  base->query = Query;
  // The base class's default create allocates the buffer and hands it to fill.
  base->fill = Fill;
}

}  // namespace

// The new element comes with a floating reference, which the bin it is added to takes over.
GstElement* MakeFileSource(const std::string& path, int fd) {
  auto* self = Self(g_object_new(kv_file_source_get_type(), "name", kLongName, nullptr));
  // The copy gets a number of 3 or above, clear of the standard streams, and closes on exec. If
  // copying fails, fd is -1 and Start reports the open error.
  self->fd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
  self->path = g_strdup(path.c_str());
  // Null when no URI can be made of the path; Query then leaves the question to the parent class.
  self->uri = gst_filename_to_uri(path.c_str(), nullptr);
  return GST_ELEMENT(self);
}

}  // namespace platform::gst
