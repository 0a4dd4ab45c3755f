/* TervoDrv6: serves the Quarnet50 adapter's 82527 at interrupt level and queues kernel messages. */
#include "tervodrv6/Kp_tervodrv6.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

/* Default visibility keeps the KP_ entry points exported even when the shared object is built with
   hidden visibility, so the layer can find them by name in the loaded library. */
#define KP_EXPORT __attribute__((visibility("default")))

/* The driver context: port access, the ring and its counters. Guarded by the layer's interrupt
 * lock (see the header). */
typedef struct TKpRing {
  /* A copy of the callbacks handed to KP_Open. In and Out are required there; Lock and Unlock may
     be absent. */
  TKpPortIo Io;
  /* Slot of the oldest queued message, the next one buf_getMsg returns. */
  uint32_t ReadIndex;
  /* Slot that buf_putMsg fills next. Both indices wrap modulo Capacity. */
  uint32_t WriteIndex;
  uint32_t Capacity;
  /* Number of queued messages, kept within 0..Capacity by buf_putMsg dropping the oldest message
     when the ring is full. */
  uint32_t FillCount;
  /* Messages posted since the last KP_IntAtDpc, which returns this count and resets it to zero. */
  uint32_t PendingCount;
  /* Messages overwritten because the ring was full. Nothing shown resets it, and KpMsgDropped
     reports it. */
  uint32_t DroppedCount;
  TKpMsg *Storage;
  /* Zero (from calloc) until KpMsgIoParam sets it. Every card access adds 0..4 to it. */
  uint16_t PortBase;
  uint16_t EcpBase;
  /* Selects the bus protocol of card_rd and card_wr: 1 is EPP, 2 reads the data lines back in
     input direction, and 0 reads two status nibbles. kpcard32_setIoParam maps any value above 2 to
     0. */
  uint32_t Mode;
  /* Non-zero stamps each message with KpTimeStamp. It is 1 after KP_Open, and KpMsgTimeStamps
     changes it. */
  uint32_t TimeStamps;
  /* Stored as given by KpMsgThreadParam, which may be null, without taking the lock. */
  void *ThreadParam;
} TKpRing;

/* Without a Lock callback no locking happens, and the caller must keep card sequences from
   interleaving with other port access itself. */
static void KpLock(TKpRing *ring) {
  if (ring->Io.Lock) ring->Io.Lock(ring->Io.Self);
}

static void KpUnlock(TKpRing *ring) {
  if (ring->Io.Unlock) ring->Io.Unlock(ring->Io.Self);
}

/* The unit depends on the platform: TSC ticks on x86, nanoseconds of CLOCK_MONOTONIC_RAW
   elsewhere. Readers must not assume one for both. */
static uint64_t KpTimeStamp(void) {
#if defined(__x86_64__) || defined(__i386__)
  /* The fence makes earlier instructions complete before the TSC is read, so the stamp is not
     taken early. */
  _mm_lfence();
  return __rdtsc();
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
#endif
}

/* ---- card access: the port sequences of the adapter's bus protocol ---- */

static uint8_t Nibble(uint8_t s) {
  /* Packs status bits 3, 4 and 5 into result bits 0..2 and the inverse of bit 7 into bit 3. For
     example, s = 0x38 gives 0xF, and s = 0x80 gives 0. */
  return (uint8_t)(((s >> 3) & 1) | (((s >> 4) & 1) << 1) | (((s >> 5) & 1) << 2) | ((~s >> 7 & 1) << 3));
}

/* Mode 1 goes through EPP: the register number to base+3, then a read at base+4. The other modes
   put the register number on the data lines and latch it by toggling control bit 3 (0x15, 0x1D,
   0x15). Mode 0 then reads the high nibble from status with control 0x16 and the low nibble with
   0x12. For example, nibbles 0xA and 0x3 give 0xA3. */
static uint8_t card_rd(TKpRing *ring, uint8_t reg) {
  const TKpPortIo *io = &ring->Io;
  unsigned b = ring->PortBase;
  if (ring->Mode == 1) {
    io->Out(io->Self, b + 3, reg);
    return io->In(io->Self, b + 4);
  }
  io->Out(io->Self, b, reg);
  io->Out(io->Self, b + 2, 0x15);
  io->Out(io->Self, b + 2, 0x1D);
  io->Out(io->Self, b + 2, 0x15);
  io->Out(io->Self, b + 2, 0x14);
  if (ring->Mode == 2) {
    /* 0x36 sets control bit 5, the input direction, so the data lines can be read back. It is
       written twice before the read. */
    io->Out(io->Self, b + 2, 0x36);
    io->Out(io->Self, b + 2, 0x36);
    uint8_t v = io->In(io->Self, b);
    io->Out(io->Self, b + 2, 0x14);
    return v;
  }
  io->Out(io->Self, b + 2, 0x16);
  uint8_t h = io->In(io->Self, b + 1);
  io->Out(io->Self, b + 2, 0x12);
  uint8_t l = io->In(io->Self, b + 1);
  io->Out(io->Self, b + 2, 0x14);
  return (uint8_t)(Nibble(h) << 4 | Nibble(l));
}

/* Same address phase as card_rd. In the non-EPP modes the value then goes on the data lines and is
   strobed with control 0x17 before control returns to 0x14. */
static void card_wr(TKpRing *ring, uint8_t reg, uint8_t value) {
  const TKpPortIo *io = &ring->Io;
  unsigned b = ring->PortBase;
  if (ring->Mode == 1) {
    io->Out(io->Self, b + 3, reg);
    io->Out(io->Self, b + 4, value);
    return;
  }
  io->Out(io->Self, b, reg);
  io->Out(io->Self, b + 2, 0x15);
  io->Out(io->Self, b + 2, 0x1D);
  io->Out(io->Self, b + 2, 0x15);
  io->Out(io->Self, b, value);
  io->Out(io->Self, b + 2, 0x17);
  io->Out(io->Self, b + 2, 0x15);
  io->Out(io->Self, b + 2, 0x14);
}

/* One card_rd per byte. The register number wraps past 0xFF because of the uint8_t cast. KP_Call
   caps count at 16, and the interrupt path passes at most 8. */
static void card_rd_block(TKpRing *ring, uint8_t reg, uint8_t *data, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    data[i] = card_rd(ring, (uint8_t)(reg + i));
}

static void card_wr_block(TKpRing *ring, uint8_t reg, const uint8_t *data, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    card_wr(ring, (uint8_t)(reg + i), data[i]);
}

/* ---- ring ---- */

/* A full ring drops its oldest message: the newest frames matter most to a monitor, and the fill
 * count must never exceed the storage, or reads would return stale or torn messages. */
static void buf_putMsg(TKpRing *ring, const TKpMsg *msg) {
  /* Full ring: the oldest message is skipped first. For example, with Capacity 4, FillCount 4 and
     both indices at 1, ReadIndex becomes 2, DroppedCount rises, the message goes into slot 1, and
     WriteIndex becomes 2 with FillCount back at 4. */
  if (ring->FillCount >= ring->Capacity) {
    ring->ReadIndex = (ring->ReadIndex + 1) % ring->Capacity;
    ring->FillCount--;
    ring->DroppedCount++;
  }
  ring->Storage[ring->WriteIndex] = *msg;
  ring->WriteIndex = (ring->WriteIndex + 1) % ring->Capacity;
  ring->FillCount++;
}

/* Returns -1 on an empty ring and leaves *out untouched. A null out still removes the oldest
   message. */
static int buf_getMsg(TKpRing *ring, TKpMsg *out) {
  if (ring->FillCount == 0) return -1;
  if (out) *out = ring->Storage[ring->ReadIndex];
  ring->ReadIndex = (ring->ReadIndex + 1) % ring->Capacity;
  ring->FillCount--;
  return 0;
}

/* The four arbitration bytes are read most significant first. An extended 29-bit ID sits in the
   top bits above three spare ones, and a standard 11-bit ID in the top 11 bits. For example, 0x12
   0x34 0x00 0x00 gives the standard ID 0x12340000 >> 21 = 0x91. */
static uint32_t getId(const uint8_t *arb, int extended) {
  uint32_t v = (uint32_t)arb[0] << 24 | (uint32_t)arb[1] << 16 | (uint32_t)arb[2] << 8 | arb[3];
  return extended ? v >> 3 : v >> 21;
}

static void kpcard32_setIoParam(TKpRing *ring, const TKpIoParam *p) {
  ring->PortBase = p->PortBase;
  /* When no ECP base is given, it defaults to PortBase + 0x400, for example 0x778 for a port at
     0x378. */
  ring->EcpBase = p->EcpBase ? p->EcpBase : (uint16_t)(p->PortBase + 0x400);
  ring->Mode = p->Mode <= 2 ? p->Mode : 0;
}

/* ---- entry points ---- */

KP_EXPORT int KP_Init(TKpInit *init) {
  /* A framework version mismatch returns 0 without touching init. */
  if (!init || init->FrameworkVersion != KP_FRAMEWORK_VERSION) return 0;
  /* Clearing the name and copying at most size-1 bytes keeps DriverName NUL-terminated even when
     KP_TERVODRV6_NAME is too long. */
  memset(init->DriverName, 0, sizeof init->DriverName);
  strncpy(init->DriverName, KP_TERVODRV6_NAME, sizeof init->DriverName - 1);
  init->Open = KP_Open;
  return 1;
}

/* Every failure returns 0 with nothing left allocated. On success the ring starts with PortBase 0
   and Mode 0 until KpMsgIoParam arrives. */
KP_EXPORT int KP_Open(TKpOpenCalls *calls, const TKpPortIo *io, void **drvContext) {
  if (!calls || !io || !io->In || !io->Out || !drvContext) return 0;
  TKpRing *ring = (TKpRing *)calloc(1, sizeof *ring);
  if (!ring) return 0;
  /* One slot more than Capacity is allocated; the index arithmetic uses only Capacity slots. */
  ring->Storage = (TKpMsg *)calloc(KP_RING_CAPACITY + 1, sizeof(TKpMsg));
  if (!ring->Storage) {
    free(ring);
    return 0;
  }
  /* Copying io means the caller's struct need not outlive this call; its Self must. */
  ring->Io = *io;
  ring->Capacity = KP_RING_CAPACITY;
  ring->TimeStamps = 1;
  calls->Close = KP_Close;
  calls->Call = KP_Call;
  calls->IntEnable = KP_IntEnable;
  calls->IntDisable = KP_IntDisable;
  calls->IntAtIrql = KP_IntAtIrql;
  calls->IntAtDpc = KP_IntAtDpc;
  *drvContext = ring;
  return 1;
}

/* Frees the ring and its storage, so no KP_IntAtIrql or KP_Call may still be using this context. A
   null context is ignored. */
KP_EXPORT void KP_Close(void *drvContext) {
  TKpRing *ring = (TKpRing *)drvContext;
  if (!ring) return;
  free(ring->Storage);
  free(ring);
}

/* Result defaults to 0. A null ring or an unknown message gives -1, and a null Data on the card
   messages leaves 0 without doing anything. */
KP_EXPORT void KP_Call(void *drvContext, TKpCall *call) {
  TKpRing *ring = (TKpRing *)drvContext;
  if (!call) return;
  call->Result = 0;
  if (!ring) {
    call->Result = -1;
    return;
  }
  switch (call->Message) {
  case KpMsgGetMsg:
    KpLock(ring);
    /* -1 when the ring is empty, 0 otherwise. The lock keeps this from racing with KP_IntAtIrql
       filling the ring. */
    call->Result = buf_getMsg(ring, (TKpMsg *)call->Data);
    KpUnlock(ring);
    break;
  case KpMsgRegRead:
  case KpMsgRegWrite:
  case KpMsgBlockRead:
  case KpMsgBlockWrite: {
    if (!call->Data) break;
    KpLock(ring);
    if (call->Message == KpMsgRegRead) {
      TKpReg *r = (TKpReg *)call->Data;
      r->Value = card_rd(ring, r->Reg);
    } else if (call->Message == KpMsgRegWrite) {
      TKpReg *r = (TKpReg *)call->Data;
      card_wr(ring, r->Reg, r->Value);
    } else {
      TKpBlock *b = (TKpBlock *)call->Data;
      /* Counts above 16 are cut to 16, so callers may not rely on a longer block being
         transferred. */
      unsigned count = b->Count <= 16 ? b->Count : 16;
      if (call->Message == KpMsgBlockRead)
        card_rd_block(ring, b->Reg, b->Data, count);
      else
        card_wr_block(ring, b->Reg, b->Data, count);
    }
    KpUnlock(ring);
    break;
  }
  case KpMsgVersion:
    if (call->Data) {
      TKpVersion *v = (TKpVersion *)call->Data;
      v->Version = KP_TERVODRV6_VERSION;
      /* Exactly five bytes are copied, with no terminator added by this code. */
      memcpy(v->Text, KP_TERVODRV6_VERSION_STR, 5);
    }
    break;
  case KpMsgThreadParam:
    ring->ThreadParam = call->Data;
    break;
  case KpMsgIoParam:
    if (call->Data) {
      KpLock(ring);
      kpcard32_setIoParam(ring, (const TKpIoParam *)call->Data);
      KpUnlock(ring);
    }
    break;
  case KpMsgTimeStamps:
    /* Any non-zero word turns stamping on (1), zero turns it off. The assignment is made without
       the lock. */
    if (call->Data) ring->TimeStamps = *(const uint32_t *)call->Data != 0;
    break;
  case KpMsgNop:
    break;
  case KpMsgDropped:
    if (call->Data) {
      KpLock(ring);
      *(uint32_t *)call->Data = ring->DroppedCount;
      KpUnlock(ring);
    }
    break;
  default:
    call->Result = -1;
    break;
  }
}

/* The interrupt context is the driver context itself, so KP_IntAtIrql and KP_IntAtDpc work on the
   same ring. call is not used. */
KP_EXPORT int KP_IntEnable(void *drvContext, TKpCall *call, void **intContext) {
  if (!intContext) return 0;
  *intContext = drvContext;
  return 1;
}

/* Nothing to undo: the ring stays owned by KP_Open/KP_Close. */
KP_EXPORT void KP_IntDisable(void *intContext) {}

static void KpPost(TKpRing *ring, const TKpMsg *msg, int *posted) {
  buf_putMsg(ring, msg);
  ring->PendingCount++;
  *posted = 1;
}

/* Reads the interrupt register 0x5F and serves one source per pass until it reads 0. Value 1 is a
   status change, 2 is object 14, and 3 and up are objects 0 onward. One timestamp, taken at entry,
   covers the first source and is refreshed only when another is pending. The return value and
   *scheduleDpc say whether anything was queued. */
KP_EXPORT int KP_IntAtIrql(void *intContext, int *scheduleDpc) {
  TKpRing *ring = (TKpRing *)intContext;
  if (!ring) return 0;
  uint64_t ts = ring->TimeStamps ? KpTimeStamp() : 0;
  int posted = 0;
  /* A status message carries the last object served in this call, or 0 when it comes first. */
  uint32_t lastObj = 0;
  uint8_t i = card_rd(ring, 0x5F);
  /* Each pass handles one source; the chip's interrupt register bounds the loop, and a runaway
   * register (a chip that never clears) is cut off rather than holding the lock forever. */
  for (unsigned pass = 0; i != 0 && pass < 64; ++pass) {
    TKpMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.TscLow = (uint32_t)ts;
    msg.TscHigh = (uint32_t)(ts >> 32);
    int stop = 0;
    if (i == 1) {
      /* The status register is cleared by writing 0 after it is read. Bit 7 makes the message
         BusOff, else bit 6 makes it Warning. */
      uint8_t s = card_rd(ring, 0x01);
      card_wr(ring, 0x01, 0);
      msg.Type = (s & 0x80) ? KpTypeBusOff : (s & 0x40) ? KpTypeWarning : KpTypeStatus;
      msg.Obj = lastObj;
      msg.Flags = s;
      KpPost(ring, &msg, &posted);
    } else {
      /* For example, i = 5 gives object 2 and i = 2 gives object 14. i = 0x20 gives 29, which is
         above 14 and ends the loop. */
      uint32_t obj = i == 2 ? 14 : (uint32_t)i - 3;
      if (obj > 14) {
        stop = 1;
      } else {
        /* Each object has 16 registers from 0x10 on, for example 0x30 for object 2 and 0xF0 for
           object 14. */
        uint8_t r = (uint8_t)(0x10 + 16 * obj);
        uint8_t hdr[7];
        /* hdr holds control bytes 0 and 1, the four arbitration bytes and the configuration byte.
           The data follow at r+7. */
        card_rd_block(ring, r, hdr, 7);
        uint16_t dlc = hdr[6] >> 4;
        /* The DLC nibble can read up to 15, but at most 8 data bytes are copied. */
        unsigned nbytes = dlc <= 8 ? dlc : 8;
        lastObj = obj;
        /* Control bytes hold two-bit fields that read 2 when set. Only an object whose lowest
           field in control 0 is set produces a message. */
        if ((hdr[0] & 0x03) == 0x02) {
          uint16_t reread = 0;
          int isTx = (hdr[6] & 0x08) != 0;
          if (isTx) {
            /* 0xFD is 11 11 11 01: under the 82527's field convention it resets only the lowest
               field and leaves the others unchanged. Transmit objects read no data. */
            card_wr(ring, r, 0xFD);
          } else if ((hdr[1] & 0x03) == 0x02) {
            if (obj == 14) {
              card_rd_block(ring, (uint8_t)(r + 7), msg.Data, nbytes);
              card_wr(ring, r, 0xFD);
              /* 0x7D resets the top field and the lowest field of control 1. The flags below still
                 come from hdr[1] as read before this write. */
              card_wr(ring, (uint8_t)(r + 1), 0x7D);
            } else {
              /* The new-data field is cleared before the data are read. If it reads set again
                 afterwards, a frame arrived during the read, so header and data are read once more
                 and the message is flagged as reread. */
              card_wr(ring, (uint8_t)(r + 1), 0xFD);
              card_rd_block(ring, (uint8_t)(r + 7), msg.Data, nbytes);
              hdr[1] = card_rd(ring, (uint8_t)(r + 1));
              /* Bounded: a bus faster than the port could keep NewDat set forever. */
              for (unsigned again = 0; (hdr[1] & 0x03) == 0x02 && again < 16; ++again) {
                reread = KpFlagReread;
                card_wr(ring, (uint8_t)(r + 1), 0xFD);
                card_rd_block(ring, r, hdr, 7);
                dlc = hdr[6] >> 4;
                nbytes = dlc <= 8 ? dlc : 8;
                memset(msg.Data, 0, sizeof msg.Data);
                card_rd_block(ring, (uint8_t)(r + 7), msg.Data, nbytes);
                hdr[1] = card_rd(ring, (uint8_t)(r + 1));
              }
              card_wr(ring, r, 0xFD);
            }
          } else {
            /* A receive interrupt without new data still posts a message, with zeroed data. */
            card_wr(ring, r, 0xFD);
          }
          msg.Type = KpTypeObject;
          msg.Id = getId(&hdr[2], (hdr[6] & 0x04) != 0);
          msg.Obj = obj;
          msg.Dir = isTx ? 1 : 0;
          msg.Dlc = dlc;
          /* Flags come from the fields of control byte 1: the top one, the middle one (bits 4-5)
             and bits 2-3, plus the reread flag. */
          msg.Flags = (uint16_t)(((hdr[1] >> 6) == 2 ? KpFlagRmtPnd : 0) |
                                 (((hdr[1] >> 2) & 3) == 2 ? KpFlagMsgLst : 0) | reread |
                                 (((hdr[1] >> 4) & 3) == 2 ? KpFlagTxRqst : 0));
          KpPost(ring, &msg, &posted);
        }
      }
    }
    if (stop) break;
    /* The register is read again after every pass, so a source raised while this one was served is
       handled in the same call. */
    i = card_rd(ring, 0x5F);
    if (i != 0 && ring->TimeStamps) ts = KpTimeStamp();
  }
  if (scheduleDpc) *scheduleDpc = posted;
  return posted;
}

/* Returns how many messages were posted since the previous call and resets the count. The count
   argument is not used. */
KP_EXPORT uint32_t KP_IntAtDpc(void *intContext, uint32_t count) {
  TKpRing *ring = (TKpRing *)intContext;
  if (!ring) return 0;
  /* The layer calls this with its interrupt lock held. */
  uint32_t pending = ring->PendingCount;
  ring->PendingCount = 0;
  return pending;
}
