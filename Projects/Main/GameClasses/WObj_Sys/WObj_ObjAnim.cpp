// The object script: "ACTION<n>" keys make a list of commands ordered by n. Each server
// tick the script runs from where it stopped until a wait, the end of the list or the
// bound on actions per tick; impulses that arrive are remembered for two ticks so that
// "if impulse" and "ifnot impulse" can test them.
#include "WObj_LevelScripts.h"

#include "Server/WServer.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cmath>
#include <climits>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_ObjAnim, CWObject_Model);

namespace
{
// A number read from a map, truncated toward zero into an int; what does not fit (or
// is no number) is clamped, 0 for not-a-number.
int32 TruncToInt(fp64 _v)
{
	if (!std::isfinite(_v))
		return std::isnan(_v) ? 0 : (_v > 0 ? INT_MAX : INT_MIN);
	if (_v >= fp64(INT_MAX))
		return INT_MAX;
	if (_v <= fp64(INT_MIN))
		return INT_MIN;
	return int32(_v);
}
} // namespace

void CWObject_ObjAnim::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name.Left(6) != "ACTION")
	{
		CWObject_Model::OnEvalKey(_pKey);
		return;
	}
	CKeyFrame Action;
	Action.m_Number = Name.DelLeft(6).Val_int();
	CStr Value = _pKey->GetThisValue();
	Value.MakeLowerCase();
	Action.m_Word = Value.GetStrSep(" ");
	Action.m_Argument = Value.GetStrSep(" ");
	const CStr Number = Value.GetStrSep(" ");
	const fp64 v = Number.Len() ? Number.Val_fp8() : 0.0;
	Action.m_Value = (std::isfinite(v) && std::fabs(v) < 3.0e38) ? fp32(v) : 0.0f;

	int iInsert = m_lActions.Len();
	for (int i = 0; i < m_lActions.Len(); i++)
		if (m_lActions[i].m_Number > Action.m_Number)
		{
			iInsert = i;
			break;
		}
	m_lActions.Insert(iInsert, Action);
}

void CWObject_ObjAnim::OnCreate()
{
	CWObject::OnCreate();
	m_Pos = 0;
	m_Wait = 0;
	m_AwaitedImpulse = -1;
	m_nImpulses = 0;
}

void CWObject_ObjAnim::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnLoad(_pFile, _pMapData, _Flags);
}

void CWObject_ObjAnim::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnSave(_pFile, _pMapData, _Flags);
}

bool CWObject_ObjAnim::HasRecentImpulse(fp32 _Value) const
{
	for (int i = 0; i < m_nImpulses; i++)
		if (fp32(m_lImpulses[i]) == _Value)
			return true;
	return false;
}

mint CWObject_ObjAnim::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_IMPULSE && m_pWServer)
	{
		const int32 n = _Msg.m_Param0;
		if (m_Wait == WAIT_IMPULSE && n == m_AwaitedImpulse)
		{
			m_Wait = 0;
			m_AwaitedImpulse = -1;
		}
		const int Tick = m_pWServer->GetGameTick();
		int i = 0;
		for (; i < m_nImpulses; i++)
			if (m_lImpulses[i] == n)
				break;
		if (i < m_nImpulses)
			m_lImpulseTicks[i] = Tick;
		else if (m_nImpulses < MAX_IMPULSES)
		{
			m_lImpulses[m_nImpulses] = n;
			m_lImpulseTicks[m_nImpulses] = Tick;
			m_nImpulses++;
		}
		else
			ConsoleWriteL("(CWObject_ObjAnim::OnMessage) Too many different impulses");
	}
	return CWObject::OnMessage(_Msg);
}

void CWObject_ObjAnim::RunScript()
{
	const int nActions = m_lActions.Len();
	// A "goto" cycle or a "reset" with no wait after it would never end the tick: a
	// run that executes more actions than the list holds has looped without waiting.
	int nRun = 0;
	while (m_Pos >= 0 && m_Pos < nActions)
	{
		if (nRun++ > nActions)
		{
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWObject_ObjAnim) %s loops without a wait, script stopped.", m_Name));
			m_Pos = nActions;
			return;
		}
		const CKeyFrame Action = m_lActions[m_Pos];
		const CStr& Word = Action.m_Word;
		if (Word == "impulse")
		{
			if (m_pWServer && Action.m_Argument.Len())
				m_pWServer->Message_SendToTarget(CWObject_Message(OBJMSG_IMPULSE, TruncToInt(Action.m_Value), 0, -1),
					Action.m_Argument.Str());
			m_Pos++;
		}
		else if (Word == "wait")
		{
			if (Action.m_Argument == "impulse")
			{
				m_AwaitedImpulse = TruncToInt(Action.m_Value);
				m_Wait = WAIT_IMPULSE;
			}
			else if (Action.m_Argument == "time")
				// A negative time would read as "waiting for an impulse" or as running.
				m_Wait = std::max(0, TruncToInt(fp64(Action.m_Value) * 20.0));
			m_Pos++;
			return;
		}
		else if (Word == "goto")
		{
			const int32 i = Action.m_Argument.Val_int();
			// A jump outside the list ends the script.
			m_Pos = (i >= 0 && i < nActions) ? i : nActions;
		}
		else if (Word == "sound")
		{
			if (m_pWServer)
			{
				const int iSound = m_pWServer->GetMapData()->GetResourceIndex_Sound(Action.m_Argument.Str());
				m_pWServer->Sound_At(m_pWServer->Object_GetPosition(m_iObject), iSound, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
			}
			m_Pos++;
		}
		else if (Word == "startsound" || Word == "stopsound")
		{
			m_iSound[0] = int16((Word == "startsound" && m_pWServer)
				? m_pWServer->GetMapData()->GetResourceIndex_Sound(Action.m_Argument.Str()) : 0);
			if (m_pWServer)
				m_pWServer->Object_SetDirty(m_iObject, -1);
			m_Pos++;
		}
		else if (Word == "if" || Word == "ifnot")
		{
			if (Action.m_Argument == "impulse")
			{
				const bool bHolds = HasRecentImpulse(Action.m_Value) == (Word == "if");
				m_Pos += bHolds ? 1 : 2;
			}
			else
				m_Pos += 2;
		}
		else if (Word == "reset")
		{
			m_Pos = 0;
			m_Wait = WAIT_IMPULSE;
			m_AwaitedImpulse = -1;
		}
		else
			m_Pos++;
	}
}

void CWObject_ObjAnim::OnRefresh()
{
	if (!m_pWServer)
		return;
	const int Now = m_pWServer->GetGameTick();
	for (int i = m_nImpulses - 1; i >= 0; i--)
		if (m_lImpulseTicks[i] < Now - 2)
		{
			m_nImpulses--;
			m_lImpulses[i] = m_lImpulses[m_nImpulses];
			m_lImpulseTicks[i] = m_lImpulseTicks[m_nImpulses];
		}
	if (m_Wait == WAIT_IMPULSE)
		return;
	if (m_Wait > 0)
	{
		m_Wait--;
		return;
	}
	RunScript();
}
