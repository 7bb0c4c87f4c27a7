// Settings for the allocator the release server is linked with, which reads
// this symbol when it starts. A background thread hands freed pages back to
// the system about a second after a spike of connections has ended; without
// it they would wait for the next allocation.
//
// Each thread's cache keeps at most 16 blocks of a size, and none over 512
// bytes: a loop left idle after a spike keeps what its cache holds, and every
// block held there pins the rest of its slab. With the defaults, 10,000 idle
// WebSockets closed left 2.3 times the starting memory on 15 loops (1.6 on
// 2); with these, 1.8 and 1.5. Without any thread cache, or with one arena
// for all threads, memory came back further, but the load channel cost a
// third more CPU on 2 cores (bench/README.md).
extern "C" {
const char* malloc_conf =
    "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,tcache_max:512,tcache_nslots_small_max:16";
}
