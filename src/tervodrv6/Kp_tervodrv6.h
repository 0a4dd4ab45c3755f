/* The kernel plug-in TervoDrv6 and the formats it shares with libtervo32: plug-in calls, the 36-byte
 * kernel message, and the entry points the driver layer calls.
 *
 * On Linux the plug-in runs inside the process. Where a kernel plug-in would use processor port
 * instructions it calls the port primitives the driver layer hands it at open; where it would raise
 * the processor to the highest interrupt level it takes the layer's interrupt lock (TKpPortIo.Lock).
 *
 * Threads and locks: the layer holds its interrupt lock around KP_IntAtIrql and KP_IntAtDpc; the
 * plug-in takes the same lock around messages 1..5 and 11. That lock guards the ring (indexes, fill
 * count, pending and dropped counts) and every register access, so a plug-in call never interleaves
 * with the interrupt service. */
#ifndef KP_TERVODRV6_H
#define KP_TERVODRV6_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KP_FRAMEWORK_VERSION 603
#define KP_TERVODRV6_NAME "TERVODRV6"
#define KP_TERVODRV6_VERSION 0x160
#define KP_TERVODRV6_VERSION_STR "1.60"
#define KP_RING_CAPACITY 10000u
#define KP_MSG_SIZE 36

/* Plug-in call messages. */
enum {
  KpMsgGetMsg = 1,      /* 36-byte buffer or NULL: take the oldest message; result -1 when empty */
  KpMsgRegRead = 2,     /* TKpReg: read a controller register */
  KpMsgRegWrite = 3,    /* TKpReg: write a controller register */
  KpMsgBlockRead = 4,   /* TKpBlock: read consecutive registers */
  KpMsgBlockWrite = 5,  /* TKpBlock: write consecutive registers */
  KpMsgVersion = 6,     /* TKpVersion */
  KpMsgThreadParam = 7, /* pointer, stored */
  KpMsgIoParam = 8,     /* TKpIoParam */
  KpMsgTimeStamps = 9,  /* uint32_t flag */
  KpMsgNop = 10,
  KpMsgDropped = 11 /* uint32_t (out): messages dropped by a full ring since open */
};

/* Kernel message types (word 0). */
enum { KpTypeStatus = 1, KpTypeBusOff = 2, KpTypeWarning = 3, KpTypeObject = 4 };

/* Flags of a type-4 message (offset 26). */
enum { KpFlagRmtPnd = 1, KpFlagMsgLst = 2, KpFlagReread = 4, KpFlagTxRqst = 8 };

/* The 36-byte kernel message; little-endian words on every platform we build for. */
typedef struct TKpMsg {
  uint32_t Type;
  uint32_t TscLow;
  uint32_t TscHigh;
  uint32_t Id;
  uint32_t Obj;
  uint32_t Dir;
  uint16_t Dlc;
  uint16_t Flags;
  uint8_t Data[8];
} TKpMsg;

#pragma pack(push, 1)
typedef struct TKpReg {
  uint8_t Reg;
  uint8_t Value;
} TKpReg;

typedef struct TKpBlock {
  uint8_t Reg;
  uint8_t Reserved;
  uint8_t Count; /* at most 16 */
  uint8_t Data[16];
} TKpBlock;

typedef struct TKpIoParam {
  uint16_t PortBase;
  uint32_t Mode; /* 0 SPP, 1 EPP, 2 PS2 */
  uint16_t EcpBase;
} TKpIoParam;

typedef struct TKpVersion {
  uint32_t Version;
  char Text[5];
} TKpVersion;
#pragma pack(pop)

/* A plug-in call: message number, data block and result word. */
typedef struct TKpCall {
  uint32_t Message;
  void *Data;
  int32_t Result;
} TKpCall;

/* What the driver layer hands the plug-in at open: the port primitives and the layer's interrupt
 * lock. Lock and Unlock may be NULL when the caller serialises by itself. */
typedef struct TKpPortIo {
  void *Self;
  uint8_t (*In)(void *self, unsigned port);
  void (*Out)(void *self, unsigned port, uint8_t value);
  void (*Lock)(void *self);
  void (*Unlock)(void *self);
} TKpPortIo;

typedef void (*KP_FUNC_CLOSE)(void *drvContext);
typedef void (*KP_FUNC_CALL)(void *drvContext, TKpCall *call);
typedef int (*KP_FUNC_INT_ENABLE)(void *drvContext, TKpCall *call, void **intContext);
typedef void (*KP_FUNC_INT_DISABLE)(void *intContext);
typedef int (*KP_FUNC_INT_AT_IRQL)(void *intContext, int *scheduleDpc);
typedef uint32_t (*KP_FUNC_INT_AT_DPC)(void *intContext, uint32_t count);

/* The entry points KP_Open installs. */
typedef struct TKpOpenCalls {
  KP_FUNC_CLOSE Close;
  KP_FUNC_CALL Call;
  KP_FUNC_INT_ENABLE IntEnable;
  KP_FUNC_INT_DISABLE IntDisable;
  KP_FUNC_INT_AT_IRQL IntAtIrql;
  KP_FUNC_INT_AT_DPC IntAtDpc;
} TKpOpenCalls;

typedef int (*KP_FUNC_OPEN)(TKpOpenCalls *calls, const TKpPortIo *io, void **drvContext);

typedef struct TKpInit {
  uint32_t FrameworkVersion; /* in: must be 603 */
  char DriverName[12];       /* out */
  KP_FUNC_OPEN Open;         /* out */
} TKpInit;

typedef int (*KP_FUNC_INIT)(TKpInit *init);

/* Entry points. Each returns 1 on success (accepts), 0 on refusal, like a kernel plug-in. */
int KP_Init(TKpInit *init);
int KP_Open(TKpOpenCalls *calls, const TKpPortIo *io, void **drvContext);
void KP_Close(void *drvContext);
void KP_Call(void *drvContext, TKpCall *call);
int KP_IntEnable(void *drvContext, TKpCall *call, void **intContext);
void KP_IntDisable(void *intContext);
/* Services the controller; *scheduleDpc tells whether KP_IntAtDpc should run. Returns whether the
 * interrupt was ours. The layer holds its interrupt lock. */
int KP_IntAtIrql(void *intContext, int *scheduleDpc);
/* Returns the wake-ups owed to the library's interrupt thread and clears them. */
uint32_t KP_IntAtDpc(void *intContext, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
