// Arbitrary messages to a character: the input is a run of records, each an id, two
// parameters, a sender and a data block of any size and content, sent to a character
// on a fresh world of a world server. The data lies in a heap block of exactly its
// size, so reading or writing past it is caught. Every fault must be a CCException.
//
// The records that carry addresses of the process (a damage or shockwave record, the
// message of a precache query, the text object of a debug query) are built only by
// code and never by a script; data of exactly such a record's size is not sent under
// those ids.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Server/WServer_Core.h"
#include "WDamageMsg.h"
#include "WObj_Char.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
CWorld_ServerCore* CharMessagesServer()
{
	static TPtr<CWorld_ServerCore> s_spServer;
	if (!s_spServer)
	{
		CWorldDataCore* pWData = Fuzz_WorldData();
		if (!pWData)
			return nullptr;
		spCRegistry spGame = new CRegistry_Dynamic;
		TPtr<CWorld_ServerCore> spServer = new CWorld_ServerCore;
		spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, spGame, pWData);
		s_spServer = spServer;
	}
	return s_spServer;
}

// The ids of the character's table, which most records pick from.
const int g_lIds[] = {0x20, 0x21, 0x30, 0x36, 0x38, 0x103, 0x106, 0x12D, 0x13E, 0x13F, 0x1000, 0x1001, 0x100B,
	0x100D, 0x100E, 0x1011, 0x1015, 0x1016, 0x1018, 0x101A, 0x101D, 0x101E, 0x101F, 0x1020, 0x1021, 0x1026, 0x1027,
	0x1029, 0x102B, 0x102C, 0x102D, 0x102F, 0x1032, 0x1033, 0x1034, 0x1036, 0x1037, 0x1044, 0x1045, 0x1046, 0x1047,
	0x1048, 0x1049, 0x104A, 0x104B, 0x104C, 0x104D, 0x104E, 0x104F, 0x1050, 0x1051, 0x1053, 0x1054, 0x1055, 0x1058,
	0x1059, 0x105A, 0x105B, 0x105C, 0x105D, 0x105E, 0x105F, 0x1060, 0x1061, 0x1062, 0x1063, 0x1064, 0x1065, 0x1066,
	0x1068, 0x1069, 0x106A, 0x1071, 0x5001, 0x6450, 0x6451, 0x6452, 0x6600, 0x6601, 0x6602, 0x6603, 0x6604, 0x6605,
	0x6606, 0x6607, 0x6608, 0x6609, 0x660A, 0x660B, 0x660D,
	// Items: selection, pick-up, removal, activation, use and the activation frame.
	0x1030, 0x1035, 0x1038, 0x1039, 0x103A, 0x103B, 0x103C, 0x103D, 0x103E, 0x103F, 0x1040, 0x1041, 0x1042,
	0x1043, 0x3001};

bool CarriesAddresses(int _Msg, int _Size)
{
	switch (_Msg)
	{
	case 0x32: return _Size == int(sizeof(CWObject_Message));
	case 0x34: return _Size == int(sizeof(CStr));
	case 0x101: return _Size == int(sizeof(CWO_ShockwaveMsg));
	case 0x102: return _Size == int(sizeof(CWO_DamageMsg));
	default: return _Msg >= 0x2000 && _Msg < 0x3000; // item and pickup records
	}
}

class CReader
{
public:
	const uint8_t* m_p;
	size_t m_n;
	uint32 Get(int _nBytes)
	{
		uint32 v = 0;
		for (int i = 0; i < _nBytes && m_n > 0; i++, m_p++, m_n--)
			v |= uint32(*m_p) << (8 * i);
		return v;
	}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 14))
		return 0;
	CWorld_ServerCore* pServer = CharMessagesServer();
	if (!pServer)
		return 0;
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		spCRegistry spKeys = new CRegistry_Dynamic;
		spKeys->AddKey("CLASSNAME", "Character");
		spKeys->AddKey("NAME", "Fuzzed");
		const int iChar = pServer->World_SpawnObject(spKeys, nullptr);
		CReader r{_pData, _Size};
		for (int nMsg = 0; r.m_n > 0 && nMsg < 64; nMsg++)
		{
			if (!pServer->Object_Get(iChar))
				break;
			const uint32 Pick = r.Get(1);
			const int Id = (Pick < 0xF0) ? g_lIds[Pick % (sizeof(g_lIds) / sizeof(g_lIds[0]))] : int(r.Get(2));
			const int32 p0 = int32(r.Get((Pick & 1) ? 1 : 4));
			const int32 p1 = int32(r.Get((Pick & 2) ? 1 : 4));
			const int16 iSender = int16(r.Get(2));
			const int Size = int(r.Get(1) & 0x7F);
			std::unique_ptr<uint8_t[]> spData(new uint8_t[size_t(Size > 0 ? Size : 1)]);
			for (int i = 0; i < Size; i++)
				spData[size_t(i)] = uint8_t(r.Get(1));
			if (CarriesAddresses(Id, Size))
				continue;
			CWObject_Message Msg(Id, p0, p1, iSender);
			Msg.m_VecParam0 = CVec3Dfp32(fp32(p0 & 0xFFF), fp32(p1 & 0xFFF), 0.0f);
			Msg.m_pData = (Pick & 4) ? nullptr : spData.get();
			Msg.m_DataSize = Size;
			try
			{
				pServer->Message_SendToObject(Msg, iChar);
			}
			catch (CCException&)
			{
			}
		}
		pServer->Simulate();
	}
	catch (CCException&)
	{
	}
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
