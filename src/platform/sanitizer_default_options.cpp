// Linked into every program of the sanitize build: the options AddressSanitizer and
// LeakSanitizer start with (ASAN_OPTIONS and LSAN_OPTIONS, when set, are read after them).
//
// intercept_tls_get_addr=0: the runtime of g++ 12 (and of clang up to 16) watches
// __tls_get_addr to learn where the thread-local blocks of loaded modules (Mesa, the media
// module, FFmpeg) lie. It takes a block whose address sits 16 bytes into a page for one with the
// header of glibc before 2.25, and reads the two words in front of it as that block's place and
// size. Since glibc 2.25 there is no such header; a block lands there by chance, depending on
// everything the program allocated before, and the leak check's tracer then reads a wild
// address and dies ("Tracer caught signal 11") after every test has passed. Without the
// interceptor, those blocks are ordinary heap blocks that the threads' own thread-local storage
// points to, so what they point to is still found and nothing is reported as leaked.

extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
