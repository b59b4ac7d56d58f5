// The bot and AI debug commands of a character's controls (control code 120): the
// path test, orders for the character's followers, and the AI's debug modes. The
// control pump gates them behind the server's "CHEATS" like every debug code.
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "WObj_AI/AICore.h"

#include "Server/WServer.h"
#include "WBlockNav.h"
#include "WNetMsg.h"

#include "Misc/MConsole_Write.h"

namespace
{
enum
{
	NETMSG_CHAR_NOTHING = 0x20, // an object net message the clients ignore
	PATHTEST_NODES = 4096,
	BOTDEBUG_NETMESSAGE = 100,
	BOTDEBUG_PATHTEST = 101,
	BOTDEBUG_ORDER = 102,
	BOTDEBUG_GOTO = 103,
	BOTDEBUG_TAKECONTROL = 104,
	BOTDEBUG_RELEASE = 105,
	BOTDEBUG_DESTINATION = 106,
};
} // namespace

bool CWObject_Character::Char_GetAimedPoint(CVec3Dfp32& _Point)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return false;
	const CVec3Dfp32 Eye = m_Pos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, fp32(pCD->m_PhysHeight.Get()));
	CCollisionInfo Info;
	Info.Clear();
	if (!m_pWServer->Phys_IntersectLine_2(Eye, Eye + m_Pos.GetRow(0) * 1000.0f, 0,
			OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER, 0, &Info,
			m_iObject) ||
		!Info.m_bIsValid)
		return false;
	_Point = Info.m_Pos;
	return true;
}

void CWObject_Character::Char_BotDebugAI(int _Command, int _Param)
{
	CWorld_Server* pWServer = m_pWServer;
	if (!pWServer)
		return;
	// Each follower that is a character with an AI.
	auto ForEachFollowerAI = [&](auto _f) {
		for (int i = 0; i < m_liFollowers.Len(); i++)
			if (CWObject_Character* pBot = IsCharacter(pWServer, m_liFollowers[i]))
				if (pBot->m_spAI)
					_f(*pBot->m_spAI);
	};
	switch (_Command)
	{
	case BOTDEBUG_NETMESSAGE:
		pWServer->NetMsg_SendToObject(CNetMsg(NETMSG_CHAR_NOTHING), m_iObject, -1);
		[[fallthrough]];
	case BOTDEBUG_PATHTEST:
	{
		ConsoleWrite("PathTest...");
		CVec3Dfp32 Point;
		if (!Char_GetAimedPoint(Point))
		{
			ConsoleWrite("NoHit");
			break;
		}
		ConsoleWrite(CStr("Hit ") + Point.GetString());
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, Point);
		pWServer->Object_Create("CoordinateSystem", Mat);
		CWorld_BlockNav* pNav = pWServer->GetBlockNav();
		CWBN_SearchParams Params;
		Params.m_SrcPos = m_Pos.GetRow(3);
		Params.m_DstPos = Point;
		Params.m_WidthX = Params.m_WidthY = 16;
		Params.m_Height = Params.m_StandHeight = 64;
		const int iSearch = pNav ? pNav->Search_Create(&Params, m_iObject) : 0;
		if (iSearch <= 0)
		{
			ConsoleWrite("Could not create search instance.");
			break;
		}
		int Budget = PATHTEST_NODES;
		pNav->Search_Execute(iSearch, &Budget, PATHTEST_NODES, 0);
		pNav->Search_Release(iSearch, m_iObject);
		break;
	}
	case BOTDEBUG_ORDER:
		GiveOrder(_Param);
		break;
	case BOTDEBUG_GOTO:
	case BOTDEBUG_DESTINATION:
	{
		CVec3Dfp32 Point;
		if (!Char_GetAimedPoint(Point))
			break;
		ForEachFollowerAI([&](CAI_Core& _AI) {
			if (_Command == BOTDEBUG_GOTO)
				_AI.m_Script.SetVectorAction(CAI_ScriptHandler::ACTION_VECTORMOVE, Point);
			else
				_AI.SetDestination(&Point);
		});
		break;
	}
	case BOTDEBUG_TAKECONTROL:
	case BOTDEBUG_RELEASE:
		Char_BotDebug(_Command);
		break;
	default:
		// The AI's own debug modes; the AI takes them only from a local player or
		// while cheats are on.
		CAI_Core::SetDebugModeFromControls(pWServer, m_iObject, _Command);
		break;
	}
}
