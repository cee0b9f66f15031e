// A file system with a fixed latency per operation, for measuring copies onto storage where every
// open, create, rename and close costs a round trip (a network share):
//   slow_fs DELAY_MICROSECONDS ROOT MOUNTPOINT [FUSE OPTIONS...]
// Passes every operation through to ROOT after sleeping DELAY_MICROSECONDS. Operations are served
// by several threads at once, as a network file system serves several requests in flight.
// A listing comes in pages with each entry's attributes, as from a network share (see opendir).
// Unmount with `fusermount3 -u MOUNTPOINT` (or `umount` as root).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Set once in main before fuse_main starts serving, then only read, so the threads need no lock
// for it or for the delay.
std::string root;
useconds_t delay = 0;

// FUSE paths start with a slash, so plain joining is enough: root "/srv/a" and path "/b.mov" give
// "/srv/a/b.mov".
std::string real(const char* path) { return root + path; }

// The round trip every operation pays.
void wait() {
  if (delay > 0) ::usleep(delay);
}

// Turns a system call's -1 into the negative errno that FUSE expects. The call is evaluated as the
// argument, and the temporary path string beside it is destroyed only after this returns, so
// nothing overwrites errno in between.
int result(int value) { return value < 0 ? -errno : value; }

// The operations, named as the calls they pass on.
namespace ops {

void* init(fuse_conn_info* connection, fuse_config* config) {
  config->use_ino = 1;
  // Every page of a listing brings the attributes, not only the first.
  connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  return nullptr;
}

int getattr(const char* path, struct stat* info, fuse_file_info* file) {
  wait();
  // With an open handle the descriptor is asked, which still works after the file was renamed or
  // unlinked. chmod, truncate and utimens choose the same way.
  if (file != nullptr) return result(::fstat(static_cast<int>(file->fh), info));
  return result(::lstat(real(path).c_str(), info));
}

int readlink(const char* path, char* buffer, size_t size) {
  wait();
  // The system call adds no terminator, so one byte is held back for it; a longer target is cut to
  // size - 1 characters.
  const ssize_t length = ::readlink(real(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

// A listing is served in pages, one request (and one round trip) each, and brings every entry's
// attributes along, as an SMB directory query or NFS's READDIRPLUS does: a look-up of a listed
// name right after the listing is answered from the kernel's cache, without a round trip.
int opendir(const char* path, fuse_file_info* file) {
  wait();
  DIR* dir = ::opendir(real(path).c_str());
  if (dir == nullptr) return -errno;
  file->fh = reinterpret_cast<std::uintptr_t>(dir);
  return 0;
}
int readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* file,
            fuse_readdir_flags mode) {
  wait();
  DIR* dir = reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(file->fh));
  ::seekdir(dir, offset);
  while (const dirent* entry = ::readdir(dir)) {
    struct stat info {};
    auto flags = static_cast<fuse_fill_dir_flags>(0);
    if ((mode & FUSE_READDIR_PLUS) != 0 && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      flags = FUSE_FILL_DIR_PLUS;
    } else {
      info = {};
      info.st_ino = entry->d_ino;
      info.st_mode = static_cast<mode_t>(entry->d_type) << 12;
    }
    if (fill(buffer, entry->d_name, &info, entry->d_off, flags) != 0) break;
  }
  return 0;
}
int releasedir(const char*, fuse_file_info* file) {
  ::closedir(reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(file->fh)));
  return 0;
}

int mkdir(const char* path, mode_t mode) {
  wait();
  return result(::mkdir(real(path).c_str(), mode));
}
int unlink(const char* path) {
  wait();
  return result(::unlink(real(path).c_str()));
}
int rmdir(const char* path) {
  wait();
  return result(::rmdir(real(path).c_str()));
}
int symlink(const char* target, const char* path) {
  wait();
  return result(::symlink(target, real(path).c_str()));
}
int rename(const char* from, const char* to, unsigned int flags) {
  wait();
  if ((flags & ~RENAME_NOREPLACE) != 0) return -EINVAL;
  return result(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}
int chmod(const char* path, mode_t mode, fuse_file_info* file) {
  wait();
  if (file != nullptr) return result(::fchmod(static_cast<int>(file->fh), mode));
  return result(::chmod(real(path).c_str(), mode));
}
int truncate(const char* path, off_t size, fuse_file_info* file) {
  wait();
  if (file != nullptr) return result(::ftruncate(static_cast<int>(file->fh), size));
  return result(::truncate(real(path).c_str(), size));
}
int utimens(const char* path, const timespec times[2], fuse_file_info* file) {
  wait();
  if (file != nullptr) return result(::futimens(static_cast<int>(file->fh), times));
  return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int open(const char* path, fuse_file_info* file) {
  wait();
  const int fd = ::open(real(path).c_str(), file->flags);
  if (fd < 0) return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}
int create(const char* path, mode_t mode, fuse_file_info* file) {
  wait();
  const int fd = ::open(real(path).c_str(), file->flags, mode);
  if (fd < 0) return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}
int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  wait();
  const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}
int write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  wait();
  const ssize_t put = ::pwrite(static_cast<int>(file->fh), buffer, size, offset);
  return put < 0 ? -errno : static_cast<int>(put);
}
ssize_t copy_file_range(const char*, fuse_file_info* in, off_t in_offset, const char*, fuse_file_info* out,
                        off_t out_offset, size_t size, int flags) {
  wait();
  const ssize_t copied = ::copy_file_range(static_cast<int>(in->fh), &in_offset, static_cast<int>(out->fh), &out_offset,
                                           size, static_cast<unsigned>(flags));
  return copied < 0 ? -errno : copied;
}
int statfs(const char* path, struct statvfs* info) {
  wait();
  return result(::statvfs(real(path).c_str(), info));
}
int flush(const char*, fuse_file_info*) {
  wait();
  return 0;
}
int release(const char*, fuse_file_info* file) {
  wait();
  ::close(static_cast<int>(file->fh));
  return 0;
}
int fsync(const char*, int data_only, fuse_file_info* file) {
  wait();
  const int fd = static_cast<int>(file->fh);
  return result(data_only != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

}  // namespace ops
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: slow_fs DELAY_MICROSECONDS ROOT MOUNTPOINT [FUSE OPTIONS...]\n");
    return 2;
  }
  delay = static_cast<useconds_t>(std::strtoul(argv[1], nullptr, 10));
  char* resolved = ::realpath(argv[2], nullptr);
  if (resolved == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  root = resolved;
  std::free(resolved);

  fuse_operations operations{};
  operations.init = ops::init;
  operations.getattr = ops::getattr;
  operations.readlink = ops::readlink;
  operations.opendir = ops::opendir;
  operations.readdir = ops::readdir;
  operations.releasedir = ops::releasedir;
  operations.mkdir = ops::mkdir;
  operations.unlink = ops::unlink;
  operations.rmdir = ops::rmdir;
  operations.symlink = ops::symlink;
  operations.rename = ops::rename;
  operations.chmod = ops::chmod;
  operations.truncate = ops::truncate;
  operations.utimens = ops::utimens;
  operations.open = ops::open;
  operations.create = ops::create;
  operations.read = ops::read;
  operations.write = ops::write;
  operations.copy_file_range = ops::copy_file_range;
  operations.statfs = ops::statfs;
  operations.flush = ops::flush;
  operations.release = ops::release;
  operations.fsync = ops::fsync;

  std::vector<char*> args = {argv[0], argv[3]};
  for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
