// The teleport controller: moves the object a message names (the activator, the player
// nearest to the sender, or a named object) to one of its children chosen at random
// whose spot a character-sized box finds free, or to itself when it has no children.
#include "WObj_LevelScripts.h"

#include "Server/WServer.h"

#include "MMisc.h"
#include "MRTC_Str.h"

#include <vector>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TeleportController, CWObject);

namespace
{
// The body that must fit at a destination: a box of half-size 13 x 13 x 32 whose
// centre is 32 above the origin, found by and finding characters.
CWO_PhysicsState TestBody()
{
	CWO_PhysicsState State;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_BOX, 0, CVec3Dfp32(13.0f, 13.0f, 32.0f), CVec3Dfp32(0.0f, 0.0f, 32.0f));
	State.m_Prim[0] = Prim;
	State.m_nPrim = 1;
	State.m_PhysFlags |= OBJECT_PHYSFLAGS_OFFSET;
	State.m_MediumFlags |= 0x4;
	State.m_ObjectFlags = OBJECT_FLAGS_CHARACTER;
	State.m_ObjectIntersectFlags = OBJECT_FLAGS_CHARACTER;
	return State;
}
} // namespace

bool CWObject_TeleportController::SpotIsFree(const CMat4Dfp32& _Mat, int _iMover)
{
	CMat4Dfp32 M = _Mat;
	M.k[3][2] += 1.0f;
	CWS_SelectionScope Sel(m_pWServer);
	m_pWServer->Selection_AddIntersection(Sel.m_iSel, M, TestBody());
	const uint16* piObj = nullptr;
	const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
	for (int i = 0; i < n; i++)
		if (piObj[i] != _iMover)
			return false;
	return true;
}

mint CWObject_TeleportController::Teleport(const CStr& _Target, int _iSender)
{
	if (!_Target.Len() || !m_pWServer)
		return 1;
	int iMover = -1;
	if (_Target.CompareNoCase("$activator") == 0)
		iMover = _iSender;
	else if (_Target.CompareNoCase("$player") == 0)
	{
		CWObject* pSender = (_iSender > 0) ? m_pWServer->Object_Get(_iSender) : nullptr;
		if (pSender)
		{
			const CVec3Dfp32 From = m_pWServer->Object_GetPosition(_iSender);
			fp32 Best = 0.0f;
			for (int i = 0; i < m_pWServer->Player_GetNum(); i++)
			{
				const int iObj = m_pWServer->Player_GetObjectIndex(i);
				if (iObj <= 0 || !m_pWServer->Object_Get(iObj))
					continue;
				const fp32 d = (m_pWServer->Object_GetPosition(iObj) - From).LengthSqr();
				if (iMover == -1 || d < Best)
				{
					iMover = iObj;
					Best = d;
				}
			}
		}
	}
	else
	{
		// The selection scope pops the selection on every way out, an exception included.
		try
		{
			CWS_SelectionScope Sel(m_pWServer);
			m_pWServer->Selection_AddTarget(Sel.m_iSel, _Target.Str());
			const uint16* piObj = nullptr;
			const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
			if (n <= 0)
				return 0;
			iMover = piObj[std::min(n - 1, int(fp32(MRTC_Rand()) / 32767.0f * fp32(n) * 0.9999f))];
		}
		catch (CCException&)
		{
			return 0;
		}
	}
	if (iMover <= 0 || !m_pWServer->Object_Get(iMover))
		return 1;

	std::vector<int> liChildren;
	for (int iChild = m_pWServer->Object_GetFirstChild(m_iObject); iChild > 0 && int(liChildren.size()) < 65536;
		 iChild = m_pWServer->Object_GetNextSibling(iChild))
		liChildren.push_back(iChild);
	const int n = int(liChildren.size());
	if (n > 0)
	{
		std::vector<bool> lTried(size_t(n), false);
		for (int t = 0; t < n; t++)
		{
			int k = std::min(n - 1, int(fp32(MRTC_Rand()) / 32767.0f * fp32(n) * 0.9999f));
			if (lTried[size_t(k)])
				for (k = 0; k < n && lTried[size_t(k)]; k++)
				{
				}
			lTried[size_t(k)] = true;
			const int iDest = liChildren[size_t(k)];
			if (!m_pWServer->Object_Get(iDest))
				continue;
			const CMat4Dfp32 Dest = m_pWServer->Object_GetPositionMatrix(iDest);
			if (!SpotIsFree(Dest, iMover))
				continue;
			m_pWServer->Object_SetPosition_2(iMover, Dest, true);
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, 1, 0, int16(m_iObject)), iDest);
			break;
		}
		return 1;
	}
	const CMat4Dfp32 Own = m_pWServer->Object_GetPositionMatrix(m_iObject);
	if (SpotIsFree(Own, iMover))
		m_pWServer->Object_SetPosition(iMover, Own.GetRow(3));
	return 1;
}

mint CWObject_TeleportController::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_TELEPORTCONTROLLER_TELEPORT)
		return CWObject::OnMessage(_Msg);
	// The text travels as terminated data; a size, when given, bounds it.
	CStr Target;
	if (_Msg.m_pData)
	{
		const char* p = static_cast<const char*>(_Msg.m_pData);
		if (_Msg.m_DataSize > 0)
		{
			int Len = 0;
			while (Len < _Msg.m_DataSize && p[Len])
				Len++;
			Target = CStr(p).Left(Len);
		}
		else
			Target = p;
	}
	return Teleport(Target, _Msg.m_iSender);
}
