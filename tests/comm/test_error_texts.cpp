// Every result code the program hands to a script has a text: the CAN codes (SDO client, monitor,
// CAN-USB connection and adapter, link protocol, parallel-port exchanges) through the shared
// description table, the serial parameter codes through the serial port's own.
#include "can/Can_interface.h"
#include "can/Sdo_client.h"
#include "comm/Dmo_com_asi.h"
#include "comm/Dmo_com_can_usb.h"
#include "comm/Dx_asi_decoder.h"
#include "comm/Dx_com_qzp5.h"
#include "sim/Sim_usb_adapter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ErrorTexts, EveryCanCodeIsDescribed) {
  const int codes[] = {
      SdoResultTimeoutPp, SdoResultDeviceAbort, SdoResultUnexpected, SdoResultTxTimeout, SdoResultWriteToggle,
      SdoResultReadToggle, SdoResultTooMuchData, SdoResultComTimeout, SdoResultSizeNotIndicated,
      SdoResultIndexSubMismatch, SdoResultIndexMismatch, SdoResultSubMismatch, SdoResultUsbTimeout,
      SdoResultLibTimeout, SdoResultLibTxTimeout,
      // the monitor and the interfaces
      CanResultNoInterface, CanResultNotOpen, CanResultNoneOpened, CanResultUsbTimeout,
      // the CAN-USB connection, its adapter's replies and its link
      CanUsbErrLost, CanUsbErrOpen, CanUsbErrIfNumber, CanUsbErrInactive, CanUsbErrConnected,
      CanUsbErrCommand, CanUsbErrIndex, CanUsbErrSubIndex, CanUsbErrAnswerId, CanUsbErrNoReply,
      SimUsbErrParam, SimUsbErrNoAnswer, SimUsbErrTransmit, Qzp5NakBadControl, Qzp5NakTimeout,
      // the parallel-port exchanges: the library's data operations, no answer, no remote answer
      -4, -5, -10, -13, -19};
  for (int code : codes) {
    const std::string text = ResultText(code, 0);
    EXPECT_EQ(text.find("(no description)"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("ERROR " + std::to_string(code) + ": ", 0), 0u) << text;
  }
}

TEST(ErrorTexts, EverySerialCodeIsDescribedAndADeviceSpeaksForItself) {
  const int codes[] = {TDmoComAsi::NoModule, AsiErrNotEnabled, AsiErrNotOpen,
                       AsiErrClose,          AsiErrOpen,       AsiErrCancelled,
                       AsiErrTimeout,        AsiErrBadAnswer,  2 - AsiDeviceErrorBase};
  for (int code : codes) {
    const std::string text = TDmoComAsi::ResultText(code);
    EXPECT_EQ(text.find("(no description)"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("ERROR " + std::to_string(code) + ": [COM] ", 0), 0u) << text;
  }
  EXPECT_EQ(TDmoComAsi::ResultText(-99998),
            "ERROR -99998: [COM] the device refused the request with ERROR 2");
  EXPECT_EQ(TDmoComAsi::ResultText(-99998, "ERROR 2: read only"),
            "ERROR -99998: [COM] the device answered: ERROR 2: read only");
  EXPECT_EQ(TDmoComAsi::ResultText(0), "");
}

} // namespace
