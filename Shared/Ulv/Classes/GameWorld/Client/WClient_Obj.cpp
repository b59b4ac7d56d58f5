// The world client's objects: look-up with active copies, creation and destruction of
// client-execute objects, placement, linking into the space enumeration and the
// view-clip and sound pools, and message delivery.
#include "WClientClass.h"

#include "WClass.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"

#include <exception>

// ---------------------------------------------------------------------------------
// Look-ups
// ---------------------------------------------------------------------------------
namespace
{
// An object whose class or object index is 0 is no usable object.
CWObject_Client* Valid(CWObject_Client* _pObj)
{
	// Client look-ups end here, so callers get either a usable object or null; a cleared or
	// half-made entry reads as missing.
	return (_pObj && _pObj->m_iClass != 0 && _pObj->m_iObject != 0) ? _pObj : nullptr;
}
} // namespace

// Turns an object index into the copy currently in use. Indices below m_nClientCopies select a
// chain in m_lspObjects, higher ones a client-execute slot: with m_nClientCopies at 1000, index 12
// reads m_lspObjects[12] and index 1003 reads m_lspClientExecute[3]. Null covers a negative index,
// one out of range, an empty entry and an unusable object, so callers have to test the result.
CWObject_Client* CWorld_ClientCore::ClientObject_Get(int _iObj)
{
	if (_iObj < 0)
		return nullptr;
	if (_iObj < m_nClientCopies)
	{
		if (_iObj >= int(m_lspObjects.size()))
			return nullptr;
		CWObject_Client* pObj = m_lspObjects[size_t(_iObj)].Get();
		if (!pObj)
			return nullptr;
		// The chain's head holds the number of m_spNext links to follow: 0 gives the head itself,
		// 2 the third object. If the chain ends sooner, pObj becomes null and the look-up fails.
		for (int n = pObj->m_iActiveClientCopy; n > 0 && pObj; n--)
			pObj = pObj->m_spNext.Get();
		return Valid(pObj);
	}
	return ClientObject_GetExecute(_iObj);
}

CWObject_Client* CWorld_ClientCore::ClientObject_GetExecute(int _iObj)
{
	const int iSlot = _iObj - m_nClientCopies;
	// The first comparison also rejects a negative slot, which the cast to size_t below would turn
	// into a huge index.
	if (_iObj < m_nClientCopies || iSlot >= int(m_lspClientExecute.size()))
		return nullptr;
	return Valid(m_lspClientExecute[size_t(iSlot)].Get());
}

// ---------------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------------
int CWorld_ClientCore::ClientObject_CreateAt(const char* _pClassName, const CVec3Dfp32& _Pos)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	// Row 3 of a matrix is its translation; the unit matrix leaves the object unrotated.
	Mat.SetRow(3, _Pos);
	return ClientObject_Create(_pClassName, Mat);
}

int CWorld_ClientCore::ClientObject_Create(const char* _pClassName, const CMat4Dfp32& _Pos)
{
	if (m_Mode == MODE_LIGHT)
		return 0;
	if (!m_spMapData || !_pClassName)
		return -1;
	const int iClass = m_spMapData->GetResourceIndex_Class(_pClassName);
	MRTC_RuntimeClass_WObject* pRTC = (iClass > 0) ? m_spMapData->GetResource_Class(iClass) : nullptr;
	if (!pRTC)
		return -1;
	// The slot table must already have its full size, because the ID allocated next indexes it
	// without another check.
	if (!m_spClientObjectHeap || int(m_lspClientExecute.size()) < NUM_CLIENTEXECUTE)
		return -1;
	const int ID = m_spClientObjectHeap->AllocID();
	if (ID < 0)
		return -1;

	TPtr<CWObject_ClientExecute>& spSlot = m_lspClientExecute[size_t(ID)];
	spSlot = new CWObject_ClientExecute;
	if (!spSlot)
	{
		// The ID goes back before the throw, or its slot would stay taken with no object in it.
		m_spClientObjectHeap->FreeID(ID);
		ThrowMemError("ClientObject_Create");
	}
	CWObject_ClientExecute* pObj = spSlot.Get();
	pObj->Clear();
	// Class, index and slot have to be set before linking, since ClientObject_Link finds the
	// object through ClientObject_Get, which refuses one whose m_iClass or m_iObject is 0.
	pObj->m_pRTC = pRTC;
	pObj->m_iClass = int16(iClass);
	pObj->m_iObject = ID + m_nClientCopies;
	pObj->m_Pos = _Pos;
	pObj->m_LinkedPos = _Pos;
	pObj->m_LastPos = _Pos;
	const int iObj = pObj->m_iObject;
	bool bFailed = false;
	try
	{
		ClientObject_Link(iObj);
		pRTC->m_pfnOnClientCreate(pObj, this);
	}
	catch (CCException&)
	{
		bFailed = true;
	}
	catch (std::exception&)
	{
		bFailed = true;
	}
	if (bFailed)
	{
		// A throwing link or create handler is undone completely: the index leaves the pools and
		// the scene graph, the slot is emptied and the ID is returned. The caller then sees -1, as
		// for an unknown class.
		ClientObject_Unlink(iObj);
		spSlot = nullptr;
		m_spClientObjectHeap->FreeID(ID);
		return -1;
	}
	return iObj;
}

void CWorld_ClientCore::ClientObject_Destroy(int _iObj)
{
	CWObject_Client* pObj = ClientObject_Get(_iObj);
	if (!pObj)
		return;
	// Holds a reference to the object until the function returns, so pObj stays usable while its
	// slot is given up.
	TPtr<CWObject_Client> spKeep(pObj);
	const bool bExecute = _iObj >= m_nClientCopies;
	if (bExecute && m_spClientObjectHeap)
		m_spClientObjectHeap->FreeID(_iObj - m_nClientCopies);
	ClientObject_Unlink(_iObj);
	pObj->Clear();
	// For a copied object this empties the whole entry, the head of the chain, even when the
	// active copy found above sits further down.
	if (bExecute)
		m_lspClientExecute[size_t(_iObj - m_nClientCopies)] = nullptr;
	else
		m_lspObjects[size_t(_iObj)] = nullptr;
}

// ---------------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------------
bool CWorld_ClientCore::ClientObject_SetMatrix(int _iObj, const CMat4Dfp32& _Pos)
{
	CWObject_Client* pObj = ClientObject_Get(_iObj);
	if (!pObj)
		return false;
	pObj->m_Pos = _Pos;
	// Relinking after each change of m_Pos keeps the space enumeration in step with the new
	// position.
	ClientObject_Link(_iObj);
	return true;
}

bool CWorld_ClientCore::ClientObject_SetPosition(int _iObj, const CVec3Dfp32& _Pos)
{
	CWObject_Client* pObj = ClientObject_Get(_iObj);
	if (!pObj)
		return false;
	// Replaces the translation only; the rotation in rows 0 to 2 stays.
	pObj->m_Pos.SetRow(3, _Pos);
	ClientObject_Link(_iObj);
	return true;
}

bool CWorld_ClientCore::ClientObject_SetWorldMatrix(int _iObj, const CMat4Dfp32& _Pos)
{
	CWObject_Client* pObj = ClientObject_Get(_iObj);
	if (!pObj)
		return false;
	// A parent index of 0 means no parent, and then the world matrix is stored as it is.
	if (pObj->m_iObjectParent)
	{
		CWObject_Client* pParent = ClientObject_Get(pObj->m_iObjectParent);
		if (!pParent)
			return false;
		CMat4Dfp32 InvParent;
		// Rows multiply from the left, so world = local * parent and local = world *
		// inverse(parent). With an unrotated parent at x = 100, a world x of 130 is stored as 30.
		// The orthogonal inverse holds only for a parent matrix without scale.
		pParent->m_LinkedPos.InverseOrthogonal(InvParent);
		_Pos.Multiply(InvParent, pObj->m_Pos);
	}
	else
		pObj->m_Pos = _Pos;
	ClientObject_Link(_iObj);
	return true;
}

void CWorld_ClientCore::Object_SetBox(int, const CVec3Dfp32&, const CVec3Dfp32&)
{
	ThrowError("Object_SetBox", "Not implemented.");
}

// Advances a client-execute object by one step of its velocities, without a collision test;
// indices of copied objects return false.
bool CWorld_ClientCore::ClientObject_ApplyVelocity(int _iObj)
{
	CWObject_Client* pObj = ClientObject_GetExecute(_iObj);
	if (!pObj)
		return false;
	CMat4Dfp32 VelMat = pObj->GetVelocityMatrix();
	// Only the rotation of the velocity matrix is wanted. The move is added separately below,
	// unscaled: x = 10 with a velocity of 2 becomes 12 after one call.
	VelMat.SetRow(3, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	CMat4Dfp32 NewPos;
	VelMat.Multiply(pObj->m_Pos, NewPos);
	NewPos.SetRow(3, pObj->m_Pos.GetRow(3) + pObj->m_PhysVelocity);
	return ClientObject_SetMatrix(_iObj, NewPos);
}

// ---------------------------------------------------------------------------------
// Copies and messages
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Object_SetActiveClientCopy(int _iObj, int _iCopy)
{
	if (_iObj < 0)
		return;
	if (_iObj >= m_nClientCopies)
	{
		ConsoleWrite("\xA7" "cf80WARNING: (CWorld_ClientCore::Object_SetActiveClientCopy) Is this the intent?");
		return;
	}
	// The copy number is not compared with the length of the chain; one too high makes
	// ClientObject_Get return null for this index. It is stored in 8 bits.
	if (_iObj < int(m_lspObjects.size()) && m_lspObjects[size_t(_iObj)])
		m_lspObjects[size_t(_iObj)]->m_iActiveClientCopy = uint8(_iCopy);
}

mint CWorld_ClientCore::ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj)
{
	CWObject_Client* pObj = ClientObject_Get(_iObj);
	if (!pObj || !pObj->m_pRTC)
		return 0;
	// The class's handler decides the result; 0 is also what a missing object or class gives.
	return pObj->m_pRTC->m_pfnOnClientMessage(pObj, this, _Msg);
}

mint CWorld_ClientCore::Phys_Message_SendToObject(const CWObject_Message& _Msg, int _iObj)
{
	return ClientMessage_SendToObject(_Msg, _iObj);
}

// ---------------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::ClientObject_Link(int _iObj)
{
	CWObject_Client* pObj = ClientObject_Get(_iObj);
	if (!pObj)
		return;
	// Position comes first and is done in light mode too; the pools are skipped there.
	Phys_InsertPosition(_iObj, pObj);
	if (m_Mode & MODE_LIGHT)
		return;
	// Pool membership follows the object's flags at the time of linking, so after changing a flag
	// the object must be linked again for the pool to notice. Indices at or above
	// Object_GetNumObjects are left out.
	if (m_spViewClipPool && _iObj < int(Object_GetNumObjects()))
	{
		if (pObj->m_ClientFlags & CLIENTFLAGS_VIEWCLIP)
			m_spViewClipPool->Insert(_iObj);
		else
			m_spViewClipPool->Remove(_iObj);
	}
	if (m_spSoundPool && _iObj < int(Object_GetNumObjects()))
	{
		if (pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_SOUND)
			m_spSoundPool->Insert(_iObj);
		else
			m_spSoundPool->Remove(_iObj);
	}
}

// Works from the index alone and never looks the object up, so it also serves objects that
// ClientObject_Get would refuse.
void CWorld_ClientCore::ClientObject_Unlink(int _iObj)
{
	if (_iObj < 0)
		return;
	if (!(m_Mode & MODE_LIGHT))
	{
		if (m_spViewClipPool && m_spViewClipPool->IsMember(_iObj))
			m_spViewClipPool->Remove(_iObj);
		if (m_spSpaceEnum)
			m_spSpaceEnum->Remove(_iObj);
		if (m_spSoundPool && m_spSoundPool->IsMember(_iObj))
			m_spSoundPool->Remove(_iObj);
	}
	if (m_spSceneGraph)
		m_spSceneGraph->SceneGraph_UnlinkElement(uint16(_iObj));
}
