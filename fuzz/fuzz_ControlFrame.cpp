// Reads arbitrary bytes as the data of a received "Controls" frame: puts its commands
// in a server's queue, then consumes the queue slice by slice and replays it as the
// prediction does. No command may claim more than 32 payload bytes, and a slice never
// packs past the frame's capacity.
#include "WControlFrame.h"

#include "MRTC_Exception.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	CControlFrame Frame;
	Frame.m_MsgSize = uint8((_Size < size_t(CNetMsg::MAX_DATA)) ? _Size : size_t(CNetMsg::MAX_DATA));
	if (Frame.m_MsgSize)
		memcpy(Frame.m_Data, _pData, Frame.m_MsgSize);
	try
	{
		CCmdQueue Queue(64);
		Queue.AddFrame(Frame);
		for (int i = 0; i < Queue.GetLen(); i++)
			if (Queue.GetSlot(i).m_Size > CCmd::MAX_DATA)
				__builtin_trap();
		Queue.ResetPrediction();
		CControlFrame Out;
		for (int Step = 0; Step < 64 && Queue.GetPredictFrame(Out, 0.025f); Step++)
			if (Out.m_MsgSize > CNetMsg::MAX_DATA)
				__builtin_trap();
		for (int Step = 0; Step < 64 && Queue.GetTimedFrame(Out, 0.025f); Step++)
		{
			int Pos = 0;
			CCmd Cmd;
			while (Out.GetCmd(Pos, Cmd))
				;
			if (Pos != int(Out.m_MsgSize))
				__builtin_trap();
		}
		Queue.AckCmd(_Size ? _pData[0] : 0, 10);
	}
	catch (CCException&)
	{
	}
	return 0;
}
