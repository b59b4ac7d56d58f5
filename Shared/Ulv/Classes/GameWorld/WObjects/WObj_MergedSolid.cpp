// The merged solid: one world sub-model that stands in for a group of its hierarchy
// children (unnamed movers and unnamed debris) until an impulse or a spawn breaks it
// up into them; with FADEWHENDESTROY it removes itself 200 ticks after the impulse.
#include "WObj_Debris.h"
#include "WObj_Hook.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XREngine.h"

// Shows one world sub-model while the children it replaces are hidden, then swaps the two.
// OnFinishSpawnWorld merges them; the first impulse or spawn message calls Merge(false), which
// shows the children again, and clears the solid's own model. m_bMerged keeps later messages from
// repeating that swap. With the fade option an impulse also sets the fading flag, and OnRefresh
// then counts m_FadeCounter down to the object's removal.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_MergedSolid, CWObject_Model);

namespace
{
enum
{
	MERGED_FADESTART = 200,
};

// The children a merged solid stands in for: unnamed attach objects that do not wait
// for their spawn, and unnamed semi-physical objects.
bool IsMergedChild(CWObject* _pChild)
{
	if (!_pChild || _pChild->m_Name[0] != 0)
		return false;
	// An attach object is judged by its flag alone and does not go on to the semi-physical test.
	if (CWObject_Attach* pAttach = dynamic_cast<CWObject_Attach*>(_pChild))
		return !(pAttach->m_AttachFlags & CWO_ATTACH_WAITSPAWN);
	return dynamic_cast<CWObject_SemiPhysics*>(_pChild) != nullptr;
}
} // namespace

CWObject_MergedSolid::CWObject_MergedSolid() : m_bMerged(0), m_bFadeWhenDestroy(0), m_FadeCounter(0)
{
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
}

void CWObject_MergedSolid::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "BSPMODELINDEX")
	{
		CMapData* pMapData = GetMapData();
		const CStr World("$WORLD:%d", Value.Val_int());
		// The last argument leaves physics out: the solid takes the sub-model's look and bounds
		// but no collision from it.
		Model_Set(0, pMapData ? pMapData->GetResourceIndex_BSPModel(World.Str()) : 0, false);
	}
	else if (Name == "LIGHTINGMODE")
	{
		m_iAnim1 = int16(Value.Val_int());
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "FADEWHENDESTROY")
	{
		m_bFadeWhenDestroy = Value.Val_int() != 0;
		m_FadeCounter = MERGED_FADESTART;
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_MergedSolid::Merge(bool _bMerge)
{
	if (!m_pWServer)
		return;
	const int nObjects = m_pWServer->Object_GetNumObjects();
	int nVisited = 0;
	// Takes at most as many steps as the server has objects, so a list that loops back on itself
	// still ends. Children that fail the test are stepped over and keep their flags.
	for (int iChild = m_pWServer->Object_GetFirstChild(m_iObject); iChild > 0 && nVisited++ < nObjects;
		 iChild = m_pWServer->Object_GetNextSibling(iChild))
	{
		CWObject* pChild = m_pWServer->Object_Get(iChild);
		if (!IsMergedChild(pChild))
			continue;
		pChild->m_DirtyMask |= 0x1;
		if (_bMerge)
			pChild->m_ClientFlags |= CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH;
		else
			pChild->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH);
		m_pWServer->Phys_InsertPosition(iChild, pChild);
		m_pWServer->Object_SetDirty(iChild, 0xFFFF);
	}
	m_bMerged = _bMerge;
}

// Delivers without the IsMergedChild test, so named and waiting children receive the message too.
void CWObject_MergedSolid::SendToChildren(const CWObject_Message& _Msg)
{
	if (!m_pWServer)
		return;
	// The list is read before each delivery: a child may leave it when it is told.
	const int nObjects = m_pWServer->Object_GetNumObjects();
	int nVisited = 0;
	for (int iChild = m_pWServer->Object_GetFirstChild(m_iObject); iChild > 0 && nVisited++ < nObjects;)
	{
		const int iNext = m_pWServer->Object_GetNextSibling(iChild);
		m_pWServer->Message_SendToObject(_Msg, iChild);
		iChild = iNext;
	}
}

void CWObject_MergedSolid::OnFinishSpawnWorld()
{
	CWObject::OnFinishSpawnWorld();
	// The children must exist by now, with their names and attach flags set, because Merge chooses
	// them by these.
	Merge(true);
}

mint CWObject_MergedSolid::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_IMPULSE:
	case OBJMSG_SPAWN:
	case OBJSYSMSG_SETMODEL:
	case OBJMSG_MODEL_SETFLAGS:
		if (_Msg.m_Msg == OBJMSG_IMPULSE && m_bFadeWhenDestroy)
		{
			SendToChildren(_Msg);
			// A further impulse during the fade does not restart the countdown.
			if (!(m_ClientFlags & CWO_CLIENTFLAGS_ENGINEPATH_FADING))
			{
				m_FadeCounter = MERGED_FADESTART;
				m_ClientFlags |= CWO_CLIENTFLAGS_ENGINEPATH_FADING;
			}
			// The constructor opted this object out of refreshes; the countdown in OnRefresh needs
			// them back.
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOREFRESH);
			m_DirtyMask |= 0x1;
		}
		if ((_Msg.m_Msg == OBJMSG_IMPULSE || _Msg.m_Msg == OBJMSG_SPAWN) && m_bMerged)
		{
			Merge(false);
			m_iModel[0] = 0;
			m_DirtyMask |= CWO_DIRTYMASK_MODEL;
		}
		SendToChildren(_Msg);
		return 1;

	default: return CWObject_Model::OnMessage(_Msg);
	}
}

void CWObject_MergedSolid::OnRefresh()
{
	if (!m_bFadeWhenDestroy || !(m_ClientFlags & CWO_CLIENTFLAGS_ENGINEPATH_FADING))
		return;
	// Before holds the value ahead of the decrement. From 200, the 200th refresh sees 1 and
	// destroys the object.
	const int32 Before = m_FadeCounter--;
	if (Before <= 1 && m_pWServer)
		m_pWServer->Object_Destroy(m_iObject);
}

void CWObject_MergedSolid::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pModel = (pMapData && _pObj->m_iModel[0] > 0) ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	if (!pModel)
		return;
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	State.m_Data[3] = ~_pObj->m_Data[3];
	// Mode 1 forces 0.0 and mode 2 forces 1.0; another value leaves what the default state holds.
	if (_pObj->m_iAnim1 == 1)
		State.m_AnimAttr0 = 0.0f;
	else if (_pObj->m_iAnim1 == 2)
		State.m_AnimAttr0 = 1.0f;
	_pEngine->Render_AddModel(pModel, RenderMatrix(_pObj, _pWClient), &State, XR_MODEL_STANDARD);
}
