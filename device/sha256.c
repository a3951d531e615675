/* SPDX-License-Identifier: Apache-2.0 */
/* sha256.c -- SHA-256 as FIPS 180-4 gives it, written for size, not speed. */
#include "sha256.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

/* Hashes a stream of bytes, however it is split, and writes the digest as hex. sha256_start must
   come first; sha256_add then gathers bytes in block and runs compress each time 64 are there, so
   used is below 64 whenever it returns. sha256_finish pads through sha256_add itself, which leaves
   the struct spent: the next message needs sha256_start again. sha256_file_at drives the three in
   that order over whatever read returns. */
static const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/* N must be 1 to 31: at 0 the left shift would be by 32, undefined for a 32-bit value. The calls
   here pass constants from 2 to 25. */
static uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

static void compress(uint32_t state[8], const unsigned char block[64]) {
  uint32_t w[64];
  uint32_t v[8];
  int i;
  for (i = 0; i < 16; ++i) {
    w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
           (uint32_t)block[4 * i + 3];
  }
  for (i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  memcpy(v, state, sizeof v);
  for (i = 0; i < 64; ++i) {
    uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
    uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
    uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
    uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    /* The ranges overlap, hence memmove. The sums above need the words as they were before this
       shift; after it v[4] holds the old v[3], which is why t1 is added there, while v[0] is
       written anew. */
    memmove(v + 1, v, 7 * sizeof v[0]);
    v[4] += t1;
    v[0] = t1 + s0 + majority;
  }
  for (i = 0; i < 8; ++i) { state[i] += v[i]; }
}

void sha256_start(struct sha256 *hash) {
  static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(hash->state, kInitial, sizeof kInitial);
  hash->length = 0;
  hash->used = 0;
}

void sha256_add(struct sha256 *hash, const void *bytes, size_t count) {
  const unsigned char *next = (const unsigned char *)bytes;
  hash->length += count;
  while (count > 0) {
    size_t take = sizeof hash->block - hash->used;
    if (take > count) { take = count; }
    memcpy(hash->block + hash->used, next, take);
    hash->used += take;
    next += take;
    count -= take;
    if (hash->used == sizeof hash->block) {
      compress(hash->state, hash->block);
      hash->used = 0;
    }
  }
}

void sha256_finish(struct sha256 *hash, char hex[SHA256_HEX]) {
  static const char kDigits[] = "0123456789abcdef";
  /* Taken before the padding, since sha256_add counts padding bytes in length too. A message of 3
     bytes gives 24. */
  uint64_t bits = hash->length * 8;
  unsigned char tail[8];
  int i;
  for (i = 0; i < 8; ++i) { tail[i] = (unsigned char)(bits >> (56 - 8 * i)); }
  sha256_add(hash, "\x80", 1);
  /* Stops with 8 bytes free for the length. A 3-byte message has used at 4 here and takes 52 more;
     a 60-byte one has 61, so 3 fill and compress the block and 56 go into the next. */
  while (hash->used != 56) { sha256_add(hash, "", 1); }
  sha256_add(hash, tail, sizeof tail);
  for (i = 0; i < SHA256_BYTES; ++i) {
    /* State words are written high byte first: i = 5 takes state[1] shifted right by 16. */
    unsigned byte = (hash->state[i / 4] >> (24 - 8 * (i % 4))) & 0xff;
    hex[2 * i] = kDigits[byte >> 4];
    hex[2 * i + 1] = kDigits[byte & 15];
  }
  hex[2 * SHA256_BYTES] = '\0';
}

int sha256_file(const char *path, char hex[SHA256_HEX]) { return sha256_file_at(AT_FDCWD, path, hex); }

int sha256_file_at(int folder_fd, const char *name, char hex[SHA256_HEX]) {
  unsigned char buffer[4096];
  struct sha256 hash;
  ssize_t got;
  int fd = openat(folder_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) { return 0; }
  sha256_start(&hash);
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) { continue; }
      close(fd);
      return 0;
    }
    sha256_add(&hash, buffer, (size_t)got);
  }
  close(fd);
  sha256_finish(&hash, hex);
  return 1;
}
