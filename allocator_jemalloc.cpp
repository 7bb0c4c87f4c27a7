// Settings for the allocator the release server is linked with, which reads
// this symbol when it starts. A background thread hands freed pages back to
// the system about a second after a spike of connections has ended; without
// it they would wait for the next allocation.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
