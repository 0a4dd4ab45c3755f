/* libtervo32: drives one Quarnet50 parallel-port CAN adapter (an 82527 CAN controller behind the PC
 * printer port). Every operation exists twice, as can_... and vbcan_...: the two families keep their
 * own open flag and ECP base and drive the same adapter. Message objects are numbered 0..14.
 *
 * Handlers run on the library's interrupt thread, inside the interrupt critical section.
 *
 * close waits at most 500 ms for the interrupt thread to end. A thread still inside a handler, or
 * waiting for the interrupt critical section that the caller holds, is left to end on its own: the
 * library reports it on its debug output, calls no handler after that one returns, and open returns
 * -49 until the thread has ended. */
#ifndef TERVO32_H
#define TERVO32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Because it is a preprocessor integer, code that includes this header can test it in #if
   directives as well as use it at run time. */
#define TERVO32_LIB_VERSION 0x162

/* Error-interrupt handler, called with two ints, status and errorCode. It runs on the library's
   interrupt thread while the interrupt critical section is held. A caller thread that sits in
   enterIntCriticalSection therefore holds the handler back until it leaves. A handler that blocks
   keeps the interrupt thread alive past close's wait. */
typedef void (*can_errorIntHandle_t)(int status, int errorCode);
/* Status-interrupt handler. It runs on the interrupt thread and inside the interrupt critical
   section, as the other handlers do. */
typedef void (*can_statusIntHandle_t)(int status);
/* Receive handler. obj is a message object number in 0..14, and data points at that object's
   received bytes. */
typedef void (*can_rxIntHandle_t)(int obj, unsigned char *data);
/* Transmit handler, called with the number (0..14) of the message object concerned. */
typedef void (*can_txIntHandle_t)(int obj);
/* Per-object interrupt handler, called with the number (0..14) of the object that raised it. */
typedef void (*can_objIntHandle_t)(int obj);
/* msg points to a 36-byte kernel message: nine little-endian u32 words (type, time-stamp low and
 * high, identifier, object, direction, DLC u16 + flags u16, 8 data bytes). */
typedef void (*can_kpMsgIntHandle_t)(void *msg);

/* The macro pastes P in front of every name, so TERVO32_FAMILY(can_) declares can_open, can_close
   and so on. It is expanded once per prefix below and then undefined. That leaves two sets of
   declarations with identical signatures, both with C linkage from the surrounding extern "C"
   block. Editing a signature here changes both families at once. Every line but the last must end
   in a backslash, or the macro stops early and the remaining lines become stray declarations. */
#define TERVO32_FAMILY(P)                                                                                    \
  int P##open(int port, int irq, int mode, int baudIndex);                                                   \
  void P##close(void);                                                                                       \
  int P##setBaudRate(int index);                                                                             \
  int P##setTiming(int brp, int sjw, int tseg1, int tseg2, int spl);                                         \
  int P##config(int obj, uint32_t id, int extended, int dlc, int direction, int rxInt, int txInt);           \
  int P##valid(int obj, int flag);                                                                           \
  int P##isValid(int obj);                                                                                   \
  int P##clear(int obj);                                                                                     \
  uint32_t P##setId(int obj, uint32_t id);                                                                   \
  uint32_t P##changeId(int obj, uint32_t id, int extended);                                                  \
  uint32_t P##getId(int obj);                                                                                \
  int P##setDataLen(int obj, int dlc);                                                                       \
  int P##getDataLen(int obj);                                                                                \
  int P##getDir(int obj);                                                                                    \
  int P##isIdExtd(int obj);                                                                                  \
  int P##setStdGlobalMask(uint32_t mask);                                                                    \
  int P##setExtGlobalMask(uint32_t mask);                                                                    \
  int P##setObj14Mask(uint32_t mask);                                                                        \
  int P##rdData(int obj, unsigned char *data);                                                               \
  int P##wrData(int obj, const unsigned char *data);                                                         \
  int P##getData(int obj, unsigned char *data);                                                              \
  int P##putData(int obj, const unsigned char *data);                                                        \
  int P##isNewData(int obj);                                                                                 \
  int P##setNewData(int obj);                                                                                \
  int P##clearNewData(int obj);                                                                              \
  int P##transferRequest(int obj);                                                                           \
  int P##clearTransferRequest(int obj);                                                                      \
  int P##isTransferEnd(int obj);                                                                             \
  int P##waitForTransferEnd(int obj);                                                                        \
  int P##isTransferRequested(int obj);                                                                       \
  int P##checkMsgLost(int obj, int flag);                                                                    \
  uint32_t P##getMsgLostCounter(int obj);                                                                    \
  int P##clearMsgLostCounter(int obj);                                                                       \
  int P##isMsgLost(int obj);                                                                                 \
  int P##setMsgLost(int obj);                                                                                \
  int P##clearMsgLost(int obj);                                                                              \
  int P##isInt(int obj);                                                                                     \
  int P##setInt(int obj);                                                                                    \
  int P##clearInt(int obj);                                                                                  \
  int P##isRemote(int obj);                                                                                  \
  int P##setRemote(int obj);                                                                                 \
  int P##clearRemote(int obj);                                                                               \
  int P##setUpdate(int obj);                                                                                 \
  int P##clearUpdate(int obj);                                                                               \
  int P##errorInt(int flag);                                                                                 \
  int P##statusInt(int flag);                                                                                \
  int P##globalInt(int flag);                                                                                \
  int P##hwInt(int flag);                                                                                    \
  int P##localInt(int obj, int flag);                                                                        \
  int P##localRxInt(int obj, int flag);                                                                      \
  int P##localTxInt(int obj, int flag);                                                                      \
  int P##getIntCounter(uint32_t *counts);                                                                    \
  void P##enterCriticalSection(int n);                                                                       \
  void P##leaveCriticalSection(int n);                                                                       \
  void P##enterIntCriticalSection(void);                                                                     \
  void P##leaveIntCriticalSection(void);                                                                     \
  void P##setErrorIntHandle(can_errorIntHandle_t fn);                                                        \
  void P##setStatusIntHandle(can_statusIntHandle_t fn);                                                      \
  void P##setRxIntHandle(can_rxIntHandle_t fn);                                                              \
  void P##setTxIntHandle(can_txIntHandle_t fn);                                                              \
  void P##setObjIntHandle(can_objIntHandle_t fn);                                                            \
  void P##setKpMsgIntHandle(can_kpMsgIntHandle_t fn);                                                        \
  int P##getStatus(void);                                                                                    \
  int P##setStatus(int value);                                                                               \
  int P##getError(void);                                                                                     \
  int P##clearError(void);                                                                                   \
  int P##getLastError(void);                                                                                 \
  void P##clearLastError(void);                                                                              \
  uint32_t P##getErrorCounter(void);                                                                         \
  void P##clearErrorCounter(void);                                                                           \
  int P##setErrorLed(int flag);                                                                              \
  int P##busOff(int flag);                                                                                   \
  const char *P##getErrorTxt(int code);                                                                      \
  int P##setLanguage(int language);                                                                          \
  int P##setReg(int reg, int value);                                                                         \
  int P##getReg(int reg);                                                                                    \
  int P##getBaseAddr(void);                                                                                  \
  int P##getIrq(void);                                                                                       \
  int P##getMode(void);                                                                                      \
  int P##getCardId(void);                                                                                    \
  int P##setCardWaitStates(int n);                                                                           \
  int P##setBaseAddrECP(int port);                                                                           \
  int P##delay(int ms);                                                                                      \
  int P##setIntThreadStackSize(int bytes);                                                                   \
  int P##getLibVersion(void);                                                                                \
  const char *P##getLibVersionStr(void);                                                                     \
  const char *P##getLibSignStr(void);                                                                        \
  int P##enableKernelPlugIn(int flag);                                                                       \
  double P##initTimeStampCounter(int ms);                                                                    \
  double P##getTimeStampCounterFreq(void);                                                                   \
  uint32_t P##getTimeStampCounter(uint32_t *counter);                                                        \
  double P##ticks2us(uint32_t low, uint32_t high);

/* The C family. */
TERVO32_FAMILY(can_)
/* The twin family for callers that keep their own open state. Its three string functions return
 * a library-owned string that stays valid until that function's next call. */
TERVO32_FAMILY(vbcan_)

#undef TERVO32_FAMILY

#ifdef __cplusplus
}
#endif

#endif
