#include "runtime/async_rw_lock.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "runtime/task.hpp"
#include "support/eventually.hpp"

namespace murmurpad::runtime {
namespace {

using testing::eventually;

struct Log {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
};

asio::awaitable<void> read_once(AsyncRwLock* lock, Log* log, std::string name) {
  auto guard = co_await lock->read();
  log->add(name);
}

asio::awaitable<void> write_once(AsyncRwLock* lock, Log* log, std::string name) {
  auto guard = co_await lock->write();
  log->add(name);
}

class AsyncRwLockTest : public ::testing::Test {
 protected:
  // Starts a task and waits until it has queued behind the current holders.
  JoinHandle<void> queue(asio::awaitable<void> task) {
    const std::size_t before = lock.waiters();
    auto handle = spawn(runtime.executor(), std::move(task));
    EXPECT_TRUE(eventually([&] { return lock.waiters() == before + 1; }));
    return handle;
  }

  Runtime runtime{{.worker_threads = 2}};
  AsyncRwLock lock;
  Log log;
};

TEST_F(AsyncRwLockTest, ReadersShareAndAWriterExcludesEveryone) {
  auto first = lock.try_read();
  auto second = lock.try_read();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(lock.try_write().has_value());
  first.reset();
  second.reset();
  auto writer = lock.try_write();
  ASSERT_TRUE(writer.has_value());
  EXPECT_FALSE(lock.try_read().has_value());
  EXPECT_FALSE(lock.try_write().has_value());
}

// Readers that ask after a waiting writer wait for it, so a stream of readers cannot starve it;
// the readers queued together then go in together.
TEST_F(AsyncRwLockTest, RequestsAreGrantedInOrder) {
  auto reading = lock.try_read();
  auto writer = queue(write_once(&lock, &log, "writer"));
  EXPECT_FALSE(lock.try_read().has_value());
  auto reader_a = queue(read_once(&lock, &log, "reader a"));
  auto reader_b = queue(read_once(&lock, &log, "reader b"));
  auto last_writer = queue(write_once(&lock, &log, "last writer"));
  reading.reset();
  for (auto* task : {&writer, &reader_a, &reader_b, &last_writer}) {
    ASSERT_TRUE(task->wait().has_value());
  }
  ASSERT_EQ(log.entries.size(), 4U);
  EXPECT_EQ(log.entries.front(), "writer");
  EXPECT_EQ(log.entries.back(), "last writer");
}

TEST_F(AsyncRwLockTest, AWriterThatGivesUpLetsTheReadersBehindItIn) {
  auto reading = lock.try_read();
  auto writer = queue(write_once(&lock, &log, "writer"));
  auto reader = queue(read_once(&lock, &log, "reader"));
  writer.abort();
  EXPECT_TRUE(writer.wait().error().is_cancelled());
  // The reader shares the lock with the one still held.
  ASSERT_TRUE(reader.wait().has_value());
  EXPECT_EQ(log.entries, std::vector<std::string>{"reader"});
}

}  // namespace
}  // namespace murmurpad::runtime
