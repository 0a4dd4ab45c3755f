/* How libtervo32 reaches a PC parallel port on Linux, and how a caller gets its context into the
 * kernel-message handler. Not part of the can_ or vbcan_ families: the program installs a backend
 * here (the emulated port of the simulated bench) before it opens the library; without one, the
 * library drives real ports through ppdev. */
#ifndef TERVO32_PORT_H
#define TERVO32_PORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* A parallel port as the library's driver layer sees it: byte reads and writes at port addresses
 * (base + 0..4: data, status, control, EPP address, EPP data; ecp_base + 2: the extended control
 * register) and the adapter's interrupt line.
 *
 * Threads: the layer serialises claim, release, read_port and write_port under its port lock (the
 * plug-in's "highest interrupt level"); wait_interrupt runs on the library's interrupt thread at the
 * same time as those, and cancel_wait may be called from any thread. */
typedef struct Tervo32PortBackend {
  void *self;
  /* Claims the 8 addresses at base, the 8 at ecp_base when it is not 0, and the interrupt line irq
   * (-1: none) for this process. Returns 0, -39 (no such port, or no permission) or -41 (the port
   * is claimed by someone else, or the port has no interrupt line although irq asks for one). */
  int (*claim)(void *self, unsigned base, unsigned ecp_base, int irq);
  /* Gives back what claim took. */
  void (*release)(void *self);
  unsigned char (*read_port)(void *self, unsigned port);
  void (*write_port)(void *self, unsigned port, unsigned char value);
  /* Waits at most timeout_ms for the interrupt line. Returns the number of interrupts since the
   * previous call (> 0), 0 on time-out, -1 when cancel_wait was called (the cancel is consumed). */
  int (*wait_interrupt)(void *self, int timeout_ms);
  void (*cancel_wait)(void *self);
  /* Non-zero for an emulated port and card, which settle at once: the library then leaves out the
   * pauses real hardware needs (the 100 ms after each card reset). */
  int emulated;
} Tervo32PortBackend;

/* Routes every later can_open through *backend (the struct is copied; self must outlive its use).
 * NULL returns to the ppdev backend. Returns 0, or -45 while the library is open. */
int tervo32_set_port_backend(const Tervo32PortBackend *backend);

/* A kernel-message handler with a context pointer (msg as for can_kpMsgIntHandle_t). While one is
 * set, the interrupt thread calls it, with the context given here, in place of the handlers set by
 * can_setKpMsgIntHandle and vbcan_setKpMsgIntHandle. NULL removes it. Any thread, open or closed:
 * the call waits for a message being handled, so once it returns the previous handler and context
 * are never used again. */
typedef void (*tervo32_kp_msg_handler_t)(void *context, void *msg);
void tervo32_set_kp_msg_handler(tervo32_kp_msg_handler_t handler, void *context);

#ifdef __cplusplus
}
#endif

#endif
