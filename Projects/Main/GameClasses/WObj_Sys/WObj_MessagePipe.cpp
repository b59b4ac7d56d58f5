// The message pipe: every message goes on, unchanged, to one of the targets, in turn
// or at random; targets block and unblock themselves with a set-state message.
#include "WObj_MessageLogic.h"

#include "Server/WServer.h"

#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

// Passes messages through a list of targets whose names come from keys and are resolved at spawn.
// m_liTargets and m_lbBlocked run in parallel, so an index into one must be valid in the other.
// OnMessage either updates a block flag or asks ChooseTarget for a receiver, and m_Cursor carries
// the turn from one message to the next.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_MessagePipe, CWObject);

namespace
{
const char* g_lpPipeTypes[] = {"sequential", "random", nullptr};
}

CWObject_MessagePipe::CWObject_MessagePipe() : m_Type(TYPE_SEQUENTIAL), m_Cursor(0) {}

void CWObject_MessagePipe::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "TYPE")
	{
		m_Type = Value.TranslateInt(g_lpPipeTypes);
		if (m_Type != TYPE_SEQUENTIAL && m_Type != TYPE_RANDOM)
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: (CWObject_MessagePipe::OnEvalKey) Unknown TYPE %s, the pipe is sequential.",
				Value.Str()));
			m_Type = TYPE_SEQUENTIAL;
		}
	}
	else if (Name == "TARGETS")
	{
		// Every name between the separators, empty ones too.
		const char* pText = Value.Str();
		// Collects characters until a separator, and the terminating zero counts as one so that
		// the last name is stored too. "a, b" gives three names, the middle one empty, because
		// comma and space each end a name.
		std::string Part;
		for (const char* p = pText;; p++)
		{
			if (*p == 0 || *p == ',' || *p == ';' || *p == ' ')
			{
				const CStr Target(Part.c_str());
				m_lTargetNames.push_back(m_pWServer ? m_pWServer->TranslateTargetName(Target) : Target.UpperCase());
				Part.clear();
				if (*p == 0)
					break;
			}
			else
				Part.push_back(*p);
		}
	}
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_MessagePipe::OnSpawnWorld()
{
	CWObject::OnSpawnWorld();
	m_liTargets.clear();
	if (m_pWServer)
		for (const CStr& Name : m_lTargetNames)
		{
			// One name may select several objects, and each of them becomes a target with its own
			// turn.
			CWS_SelectionScope Sel(m_pWServer);
			m_pWServer->Selection_AddTarget(Sel.m_iSel, Name.Str());
			const uint16* piObj = nullptr;
			const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
			for (int i = 0; i < n; i++)
				m_liTargets.push_back(int16(piObj[i]));
		}
	// Starts every target unblocked and gives the flags the same length as m_liTargets, which
	// ChooseTarget depends on.
	m_lbBlocked.assign(m_liTargets.size(), 0);
}

int CWObject_MessagePipe::ChooseTarget()
{
	const int n = int(m_liTargets.size());
	if (m_Type == TYPE_RANDOM)
	{
		// Gathering the unblocked targets first gives them equal standing in the draw, with no
		// rerolls. The draw covers the first 255 targets.
		std::vector<int16> liCandidates;
		for (int i = 0; i < n && i < 255; i++)
			if (!m_lbBlocked[size_t(i)])
				liCandidates.push_back(m_liTargets[size_t(i)]);
		if (liCandidates.empty())
			return -1;
		return liCandidates[size_t(MRTC_Rand()) % liCandidates.size()];
	}
	// At most n tries, so the search ends even when all are blocked. With three targets, the
	// cursor at 3 and target 0 blocked, it wraps to 0, skips it, returns target 1 and leaves the
	// cursor at 2.
	for (int k = 0; k < n; k++)
	{
		while (m_Cursor >= n)
			m_Cursor -= n;
		if (m_Cursor < 0)
			m_Cursor = 0;
		const int i = m_Cursor++;
		if (!m_lbBlocked[size_t(i)])
			return m_liTargets[size_t(i)];
	}
	return -1;
}

mint CWObject_MessagePipe::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_MESSAGEPIPE_SETSTATE)
	{
		for (size_t i = 0; i < m_liTargets.size(); i++)
			if (m_liTargets[i] == _Msg.m_iSender)
			{
				// Just the low byte counts: 1 blocks, while 0 and 0x100 both unblock. The message
				// is consumed here and not passed on.
				m_lbBlocked[i] = uint8(_Msg.m_Param0 & 0xFF);
				return 1;
			}
		ConsoleWriteL("\xA7"
					  "cf80WARNING: (CWObject_MessagePipe::OnMessage) Received a SetState message from an unknown sender");
		return 1;
	}
	TPtr<CWObject> spKeep = this;
	if (!m_liTargets.empty())
	{
		const int iTarget = ChooseTarget();
		if (iTarget < 0)
			ConsoleWriteL("\xA7"
						  "cf80WARNING: (CWObject_MessagePipe::OnMessage) All targets was blocked. Message lost");
		else if (m_pWServer)
			m_pWServer->Message_SendToObject(_Msg, iTarget);
	}
	// The base class sees the message as well, and its answer is returned, not that of the target.
	return CWObject::OnMessage(_Msg);
}

void CWObject_MessagePipe::OnIncludeTemplate(CRegistry*, CMapData*, CWorld_Server*) {}
