// Messages as byte lists for the tests of the records that travel in them.
#ifndef NETRECORDTEST_H
#define NETRECORDTEST_H

#include "WNetMsg.h"

#include <vector>

namespace NNetRecordTest
{
// The used data bytes of a message.
inline std::vector<uint8> Bytes(const CNetMsg& _Msg) { return std::vector<uint8>(_Msg.m_Data, _Msg.m_Data + _Msg.m_MsgSize); }

// A message of type _Type holding _lBytes (at most 248 of them).
inline CNetMsg MsgOf(int _Type, const std::vector<uint8>& _lBytes)
{
	CNetMsg Msg(_Type);
	for (uint8 b : _lBytes)
		Msg.AddInt8(b);
	return Msg;
}
} // namespace NNetRecordTest

#endif
