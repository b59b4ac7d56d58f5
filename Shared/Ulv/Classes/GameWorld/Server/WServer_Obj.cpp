// Server objects: the heap slots they live in, their GUIDs, names and targets, how
// they are made (by class, by template, from entity keys, or loaded) and how they go
// (at once, or deferred to the end of a tick); then the object messages, the posted
// queue and the server's selections by target, parameter word and name.
#include "WServer_Core.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "WEntityKeys.h"

#include <algorithm>
#include <cstring>

namespace
{
// The literal is split after \xA7 because a hex escape takes in every hex digit that follows it,
// so c, f, 8 and 0 would otherwise be read as part of the same character.
void Warn(const CStr& _Line) { ConsoleWriteL(CStr("\xA7" "cf80WARNING: ") + _Line); }
} // namespace

// ---------------------------------------------------------------------------------
// The name tree
// ---------------------------------------------------------------------------------
void CWS_TargetSearchTree::RemoveName(CNode* _pNode)
{
	// Unlinks one node and keeps the tree in order. What moves into the gap must sort after the
	// whole left subtree and no later than the rest of the right one, and each branch below picks
	// such a node for its own shape of subtree.
	CNode* pLeft = _pNode->m_lpChildren[0];
	CNode* pRight = _pNode->m_lpChildren[1];
	CNode* pWith = nullptr;
	// With one child missing, the other one moves up. For a leaf both are null, so pWith stays
	// null and the parent's link is simply emptied.
	if (!pLeft || !pRight)
		pWith = pLeft ? pLeft : pRight;
	else if (!pLeft->m_lpChildren[1])
	{
		// The left child takes the node's place and its right subtree.
		pWith = pLeft;
		pLeft->m_lpChildren[1] = pRight;
		pRight->m_pParent = pLeft;
	}
	else if (!pRight->m_lpChildren[0])
	{
		// The right child has nothing on its left, so it is the smallest node of its subtree. It
		// can take the left subtree there and keep its own right side.
		pWith = pRight;
		pRight->m_lpChildren[0] = pLeft;
		pLeft->m_pParent = pRight;
	}
	else
	{
		// The leftmost node of the right subtree: its right subtree takes its old place.
		CNode* pNext = pRight->m_lpChildren[0];
		while (pNext->m_lpChildren[0])
			pNext = pNext->m_lpChildren[0];
		// pNext was reached by a left link, so it always hangs on its parent's left side, and that
		// parent may be pRight itself. It has to be cut out of its old place before it is given
		// the removed node's two subtrees, or its own right subtree would be lost.
		CNode* pNextParent = pNext->m_pParent;
		pNextParent->m_lpChildren[0] = pNext->m_lpChildren[1];
		if (pNext->m_lpChildren[1])
			pNext->m_lpChildren[1]->m_pParent = pNextParent;
		pNext->m_lpChildren[0] = pLeft;
		pLeft->m_pParent = pNext;
		pNext->m_lpChildren[1] = pRight;
		pRight->m_pParent = pNext;
		pWith = pNext;
	}
	ReplaceInParent(_pNode, pWith);
	// The links are emptied before the delete, so the dying node no longer points at nodes that
	// stay in the tree.
	_pNode->m_lpChildren[0] = nullptr;
	_pNode->m_lpChildren[1] = nullptr;
	_pNode->m_pParent = nullptr;
	delete _pNode;
}

int CWS_TargetSearchTree::Count() const
{
	int n = 0;
	WalkPreOrder(m_pRoot, [&n](CNode*) { n++; });
	return n;
}

// ---------------------------------------------------------------------------------
// Look-ups
// ---------------------------------------------------------------------------------
CWObject* CWorld_ServerCore::Object_GetWithGUID(int _GUID)
{
	// Index 0 from the hash counts as not found, so an object in slot 0 cannot be reached by its
	// GUID.
	const int iObj = m_GUIDHash.GetIndex(_GUID);
	return iObj ? Object_Get(iObj) : nullptr;
}

int CWorld_ServerCore::Object_GetGUID(int _iObj)
{
	CWObject* pObj = Object_Get(_iObj);
	return pObj ? pObj->m_GUID : 0;
}

const char* CWorld_ServerCore::Object_GetName(int _iObj)
{
	CWObject* pObj = Object_Get(_iObj);
	// Null means there is no object, while an object without a name gives an empty string. The
	// pointer leads into the object itself, so it lasts no longer than the object and shows later
	// renames.
	return pObj ? pObj->m_Name : nullptr;
}

const char* CWorld_ServerCore::Object_GetTargetName(int _iObj)
{
	CWObject* pObj = Object_Get(_iObj);
	return pObj ? pObj->m_TargetName.Str() : nullptr;
}

// Only the name is put in upper case; the prefix goes in as it stands. With the prefix "a_" the
// name "door" becomes "a_DOOR".
CStr CWorld_ServerCore::TranslateTargetName(const CStr& _Name) { return m_NamePrefix + _Name.UpperCase(); }

// ---------------------------------------------------------------------------------
// Names and targets
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Object_RemoveNameNode(CWObject* _pObj)
{
	if (!_pObj->m_pNameNode)
		return;
	// The object remembers its own node, so the right one is removed even when several objects
	// share a name. The pointer is nulled afterwards, which makes a second call do nothing.
	m_NameTree.RemoveName(static_cast<CWS_TargetSearchTree::CNode*>(_pObj->m_pNameNode));
	_pObj->m_pNameNode = nullptr;
}

void CWorld_ServerCore::Object_SetName(int _iObj, const char* _pName)
{
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
		return;
	// A name that cannot be taken is refused before anything changes, so the object
	// stays found under its old name.
	if (_pName && strlen(_pName) > CTargetNameElement::MAXNAME)
		ThrowError("Object_SetName", "Too long object name.");
	// The old node goes before the name is changed, because the tree is ordered by the name held
	// in the node. A null name stops after this step and leaves m_Name as it was; an empty name is
	// stored but gets no node.
	Object_RemoveNameNode(pObj);
	if (!_pName)
		return;
	// memmove allows _pName to point into m_Name itself, as the pointer from Object_GetName does.
	memmove(pObj->m_Name, _pName, strlen(_pName) + 1);
	// The top bit of m_iNameTree is kept and only the index part is written anew. The whole word
	// is then copied into the tree element, so the node carries that bit too.
	pObj->m_iNameTree = uint16((pObj->m_iNameTree & 0x8000) | (_iObj & CTargetNameElement::INDEXMASK));
	if (!pObj->m_Name[0])
		return;
	CTargetNameElement Element;
	memcpy(Element.m_Name, pObj->m_Name, sizeof(Element.m_Name));
	Element.m_iObject = pObj->m_iNameTree;
	pObj->m_pNameNode = m_NameTree.Insert(Element);
}

void CWorld_ServerCore::Object_SetTarget(int _iObj, const char* _pName)
{
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
		return;
	if (_pName && strlen(_pName) > CTargetNameElement::MAXNAME)
		ThrowError("Object_SetTarget", "Too long target name.");
	// Null is stored as an empty target. Unlike the object's name, the target is not filed in the
	// name tree, so there is no node to update.
	pObj->m_TargetName = _pName ? _pName : "";
}

bool CWorld_ServerCore::Object_AddChild(int _iParent, int _iChild)
{
	if (!CWorld_PhysState::Object_AddChild(_iParent, _iChild))
		return false;
	// The parent and everything below it are marked, the new child included, but only once the
	// base class has accepted the link.
	Object_SetDirtyTree(_iParent, 0x100);
	return true;
}

void CWorld_ServerCore::Object_SetDirtyTree(int _iObj, int _Mask)
{
	if (!Object_Get(_iObj))
		return;
	// Walks the hierarchy below the object without recursion: down the first
	// children, along the siblings, up the parents.
	int i = _iObj;
	// A walk over a sound hierarchy visits no more objects than there are slots, so this bound
	// ends the loop even if the links ever formed a ring.
	const int nMax = m_lspObjects.Len();
	for (int nSteps = 0; nSteps <= nMax; nSteps++)
	{
		Object_SetDirty(i, _Mask);
		int iNext = Object_GetFirstChild(i);
		// Without a child the walk takes the next sibling, climbing until some ancestor has one or
		// the starting object is reached. If A has the children B and C, and B has D, the order is
		// A, B, D, C: from D it climbs to B and finds C, and from C it climbs to A and ends.
		// Siblings of the starting object are never visited.
		while (iNext <= 0 && i != _iObj)
		{
			iNext = Object_GetNextSibling(i);
			if (iNext <= 0)
				i = Object_GetParent(i);
		}
		if (iNext <= 0)
			return;
		i = iNext;
	}
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
int CWorld_ServerCore::Object_Place(CWObject* _pObj)
{
	const int iObj = m_ObjectHeap.AllocID();
	// The heap can hand out an ID beyond the object array. Such an ID is given back at once, or it
	// would stay taken with no object behind it.
	if (iObj < 0 || iObj >= m_lspObjects.Len())
	{
		if (iObj >= 0)
			m_ObjectHeap.FreeID(iObj);
		ConsoleWriteL("\xA7" "cf80WARNING: Too many entities.");
		return -1;
	}
	m_lspObjects[iObj] = _pObj;
	_pObj->m_pWServer = this;
	_pObj->m_iObject = iObj;
	// A node pointer that came along with the object is not one of this tree's nodes, so it must
	// be dropped before Object_SetName could try to remove it.
	_pObj->m_pNameNode = nullptr;
	// No client has anything of the new object yet.
	Client_ClearObjInfo(iObj);
	return iObj;
}

// Undoes a placement whose creation failed: the object leaves the name tree, the space
// enumeration, the GUID hash and the heap, without a call to OnDestroy. The array may hold the
// last reference, so a caller that still uses the object must keep its own, as Object_Create does
// with spObj.
void CWorld_ServerCore::Object_FreeSlot(int _iObj)
{
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
		return;
	Object_RemoveNameNode(pObj);
	if (m_spSpaceEnum)
		m_spSpaceEnum->Remove(_iObj);
	m_GUIDHash.Remove(_iObj);
	m_lspObjects[_iObj] = nullptr;
	m_ObjectHeap.FreeID(_iObj);
}

int CWorld_ServerCore::Object_Create(CWObject* _pObj, const CMat4Dfp32& _Pos, const CRegistry* _pKeys, int _iOwner,
	int _Param0, int _Param1)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Object_Create", "WORLD_SERVER");
	spCWObject spObj = _pObj; // released on every way out unless the heap took it
	if (!_pObj)
		return -1;
	// The creation arguments of Object_Create_Args are this object's alone: objects
	// created while it is made see none, the next object of its template sees them
	// again.
	int nArgs = 0;
	// The arguments are fetched before the scope on the next line hides them; the other way round
	// this object would miss them as well.
	const mint* pArgs = Object_GetCreateArgs(nArgs);
	CCreateArgsScope NoArgs(*this, nullptr, 0);
	const int iObj = Object_Place(_pObj);
	if (iObj < 0)
		return -1;
	_pObj->m_iOwner = int16(_iOwner);
	// GUID, hash entry and position are all in place before OnCreate runs, so the object can
	// already be found while its own code executes.
	_pObj->m_GUID = m_NextGUID++;
	m_GUIDHash.Insert(iObj, _pObj->m_GUID);
	Object_SetPosition_2(iObj, _Pos, true);
	_pObj->m_LastPos = _Pos;

	try
	{
		_pObj->OnCreate();
	}
	catch (CCException&)
	{
		ConsoleWriteL(CStr("(CWorld_ServerCore::Object_Init) Exception in OnCreate(), class ") + _pObj->MRTC_ClassName());
		// OnCreate may have destroyed the object already, and its slot may even hold another one
		// by now. The slot is freed only if this object is still in it; the same test follows the
		// later callbacks for the same reason.
		if (Object_Get(iObj) == _pObj)
			Object_FreeSlot(iObj);
		return -1;
	}

	// The object is looked up again before each key, so the remaining keys are skipped once a key
	// handler has destroyed it. CLASSNAME is passed over because it names the class and is no
	// setting of the object.
	if (_pKeys)
		for (int i = 0; i < _pKeys->GetNumChildren() && Object_Get(iObj) == _pObj; i++)
		{
			const CRegistry* pKey = _pKeys->GetChild(i);
			if (pKey->GetThisName() == "CLASSNAME")
				continue;
			try
			{
				_pObj->OnEvalKey(pKey);
			}
			catch (CCException&)
			{
				ConsoleWriteL(CStr("(CWorld_ServerCore::Object_EvalRegistry) Exception in OnEvalKey(\"%s\", \"%s\"), class %s.",
					pKey->GetThisName().Str(), pKey->GetThisValue().Str(), _pObj->MRTC_ClassName()));
				if (Object_Get(iObj) == _pObj)
					Object_FreeSlot(iObj);
				return -1;
			}
		}
	if (Object_Get(iObj) != _pObj)
		return -1;

	// An argument array replaces the two plain parameters; only one of the two calls is made. By
	// now all keys have been evaluated, so the object starts with its settings in place.
	if (pArgs)
		_pObj->OnInitInstance_Args(pArgs, nArgs);
	else
		_pObj->OnInitInstance(_Param0, _Param1);
	if (Object_Get(iObj) != _pObj)
		return -1;
	// Linkage is enabled only after the object has survived its initialisation, and before
	// OnFinishEvalKeys runs.
	Object_EnableLinkage(iObj);
	_pObj->OnFinishEvalKeys();
	if (Object_Get(iObj) != _pObj)
		return -1;
	Object_SetDirty(iObj, 0xFFFF);
	return iObj;
}

// Files an object that already carries its state. It keeps its own GUID, position and name, and
// none of the creation callbacks that Object_Create makes are called.
int CWorld_ServerCore::Object_Insert(CWObject* _pObj)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Object_Insert", "WORLD_SERVER");
	spCWObject spObj = _pObj;
	if (!_pObj)
		return -1;
	const int iObj = Object_Place(_pObj);
	if (iObj < 0)
		return -1;
	m_GUIDHash.Insert(iObj, _pObj->m_GUID);
	const CMat4Dfp32 Pos = _pObj->m_Pos;
	Object_SetPosition_2(iObj, Pos, true);
	_pObj->m_LastPos = Pos;
	Object_SetDirty(iObj, 0xFFFF);
	// The name is copied out and ended by force, because Object_SetName measures it with strlen
	// and the stored array might lack its final zero. Going through Object_SetName also gives the
	// object its node in the name tree.
	char Name[sizeof(_pObj->m_Name)];
	memcpy(Name, _pObj->m_Name, sizeof(Name));
	Name[sizeof(Name) - 1] = 0;
	Object_SetName(iObj, Name);
	return iObj;
}

int CWorld_ServerCore::Object_Create(const char* _pClassName, const CMat4Dfp32& _Pos, int _iOwner, int _Param0,
	int _Param1)
{
	return Object_Create_3(_pClassName, _Pos, _iOwner, _Param0, _Param1);
}

int CWorld_ServerCore::Object_Create_3(const char* _pName, const CMat4Dfp32& _Pos, int _iOwner, int _Param0,
	int _Param1)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Object_Create_3", "WORLD_SERVER");
	const char* pName = _pName ? _pName : "";
	CMapData* pMapData = GetMapData();
	if (pMapData && *pName)
	{
		// Classes are tried first, so a class hides a template of the same name.
		if (CWObject* pObj = pMapData->CreateObject(pName))
			return Object_Create(pObj, _Pos, nullptr, _iOwner, _Param0, _Param1);

		TThinArray<CMat4Dfp32>* plPos = nullptr;
		TThinArray<spCRegistry>* plspKeys = pMapData->GetTemplate(pName, &plPos);
		if (plspKeys && plspKeys->Len())
		{
			int iRemembered = -1;
			for (int i = 0; i < plspKeys->Len(); i++)
			{
				CMat4Dfp32 Placement;
				// Each entity of the template has its own matrix, and multiplying it by _Pos
				// carries the whole group to the wanted place. An entity without a matrix is put
				// at _Pos itself.
				if (plPos && i < plPos->Len())
					(*plPos)[i].Multiply(_Pos, Placement);
				else
					Placement = _Pos;
				const int iObj = Object_Create_2((*plspKeys)[i], &Placement, _iOwner, _Param0, _Param1);
				// Entries that fail are passed over and the last success is kept. If three entries
				// give 12, -1 and 15, the result is 15, and only object 15 is given the template's
				// name.
				if (iObj > 0)
					iRemembered = iObj;
			}
			if (CWObject* pObj = Object_Get(iRemembered))
				pObj->SetTemplateName(pName);
			return iRemembered;
		}
	}
	Warn(CStr("(CWorld_ServerCore::Object_Create) Could not find a class or template named %s.", pName));
	return -1;
}

int CWorld_ServerCore::Object_Create_2(const CRegistry* _pKeys, const CMat4Dfp32* _pPos, int _iOwner, int _Param0,
	int _Param1)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Object_Create_2", "WORLD_SERVER");
	if (!_pKeys || !_pKeys->FindChild("CLASSNAME"))
		return -1;
	const CStr ClassName = _pKeys->GetValue("CLASSNAME");
	CMapData* pMapData = GetMapData();
	if (!pMapData)
		return -1;

	if (CWObject* pObj = pMapData->CreateObject(ClassName.Str()))
	{
		// This reference keeps the object alive past Object_Create, which drops its own on return,
		// so pObj can still be used for OnTransform.
		spCWObject spObj = pObj;
		if (!_pPos)
		{
			const CMat4Dfp32 Pos = pObj->m_Pos;
			return Object_Create(pObj, Pos, _pKeys, _iOwner, _Param0, _Param1);
		}
		if (_pKeys->GetNumChildren() > 0)
		{
			// The transform is written into the keys, and the caller's registry may be a template
			// that is used again. Working on a copy keeps one placement from adding to the next.
			spCRegistry spKeys = _pKeys->Duplicate();
			if (!spKeys)
				ThrowMemError("Object_Create");
			Entity_Transform_r(spKeys, *_pPos);
			const int iObj = Object_Create(pObj, Entity_GetPosition(spKeys), spKeys, _iOwner, _Param0, _Param1);
			if (iObj > 0)
				pObj->OnTransform(*_pPos);
			return iObj;
		}
		return Object_Create(pObj, *_pPos, _pKeys, _iOwner, _Param0, _Param1);
	}

	// Not a class: a template, expanded through the server's templates.
	spCRegistry spKeys;
	const CRegistry* pKeys = _pKeys;
	if (_pPos)
	{
		spKeys = _pKeys->Duplicate();
		if (!spKeys)
			ThrowMemError("Object_Create");
		Entity_Transform_r(spKeys, *_pPos);
		pKeys = spKeys;
	}
	if (!m_spTemplateReg)
		return -1;
	TList_Vector<spCRegistry> lspExpanded;
	Entity_EvalTemplate_r(m_spTemplateReg, pKeys, lspExpanded);
	// The expansion holds the entity itself last; with the class it names it would
	// make itself again, so an entry of the keys' own class is left out.
	int iRemembered = -1;
	// The list is gone through from its end, so the index returned is that of the successful entry
	// nearest the front. With entries 0, 1 and 2, where 2 is the entity itself, 1 is made first,
	// then 0, and the object of entry 0 is returned.
	for (int i = lspExpanded.Len() - 1; i >= 0; i--)
	{
		CRegistry* pEntry = lspExpanded[i];
		const CRegistry* pClass = pEntry->FindChild("CLASSNAME");
		if (pClass && pClass->GetThisValue().CompareNoCase(ClassName) == 0)
			continue;
		// No matrix is passed, because the keys were transformed before the expansion and would
		// otherwise be moved twice. An entry that names a template in turn is expanded by this
		// same method.
		const int iObj = Object_Create_2(pEntry, nullptr, _iOwner, _Param0, _Param1);
		if (iObj > 0)
			iRemembered = iObj;
	}
	if (CWObject* pObj = Object_Get(iRemembered))
		pObj->SetTemplateName(ClassName);
	return iRemembered;
}

// ---------------------------------------------------------------------------------
// Destruction
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Object_Destroy(int _iObj)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Object_Destroy", "WORLD_SERVER");
	// During a simulation the object stays in its slot until the commit. While the commit itself
	// runs, destruction is immediate, so the list being worked through does not grow.
	if ((m_ServerFlags & SERVER_FLAGS_COMMITDESTROY) || !(m_ServerFlags & SERVER_FLAGS_INSIMULATE))
		Object_DestroyInstant(_iObj);
	else
		Object_Destroy_r(_iObj, false);
}

void CWorld_ServerCore::Object_DestroyInstant(int _iObj)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Object_DestroyInstant", "WORLD_SERVER");
	Object_Destroy_r(_iObj, true);
}

void CWorld_ServerCore::Object_Destroy_r(int _iObj, bool _bInstant)
{
	// The flag makes destruction happen once. If OnDestroy or a child's handler asks for the same
	// object again, the call ends here, so the object cannot enter the deferred list twice.
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj || (pObj->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED))
		return;
	spCWObject spObj = pObj;
	pObj->m_ClientFlags |= CWO_CLIENTFLAGS_DESTROYED;

	for (int iChild = Object_GetFirstChild(_iObj); iChild > 0;)
	{
		// The sibling is read first, because destroying the child moves it out of this object's
		// child list. Children go before their parent: deferring object 5 with the children 8 and
		// 9 lists them as 8, 9, 5.
		const int iNext = Object_GetNextSibling(iChild);
		if (_bInstant)
			Object_DestroyInstant(iChild);
		else
			Object_Destroy(iChild);
		iChild = iNext;
	}
	Object_AddChild(0, _iObj);
	pObj->OnDestroy();
	Object_SetDirty(_iObj, 0xFFFF);
	// The empty name takes the object out of the name tree at once. With the two removals below it
	// can no longer be found by name, place or GUID, even while a deferred object still occupies
	// its slot.
	Object_SetName(_iObj, "");
	if (m_spSpaceEnum)
		m_spSpaceEnum->Remove(_iObj);
	m_GUIDHash.Remove(_iObj);
	// An immediate destruction frees the slot if OnDestroy has left the object in it. A deferred
	// one only lists the index, which therefore cannot be given to a new object before the commit.
	if (_bInstant)
	{
		if (Object_Get(_iObj) == pObj)
		{
			m_lspObjects[_iObj] = nullptr;
			m_ObjectHeap.FreeID(_iObj);
		}
	}
	else
		m_liDeferredDestroy.Add(uint16(_iObj));
}

void CWorld_ServerCore::Object_DestroyDeferred_r(int _iObj)
{
	// Each listed index must still have its object, since nothing else is meant to free a deferred
	// slot. An empty one raises an error and does not pass unnoticed.
	if (!Object_Get(_iObj))
		ThrowError("Object_DestroyDeferred_r", "NULL object.");
	Object_SetDirty(_iObj, 0xFFFF);
	if (m_spSpaceEnum)
		m_spSpaceEnum->Remove(_iObj);
	m_GUIDHash.Remove(_iObj);
	m_lspObjects[_iObj] = nullptr;
	m_ObjectHeap.FreeID(_iObj);
}

void CWorld_ServerCore::Object_CommitDeferredDestruction()
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Object_CommitDeferredDestruction", "WORLD_SERVER");
	// The flag and the list end with the commit on every way out.
	struct CCommitScope
	{
		CWorld_ServerCore* m_pServer;
		~CCommitScope()
		{
			m_pServer->m_ServerFlags &= ~uint32(SERVER_FLAGS_COMMITDESTROY);
			m_pServer->m_liDeferredDestroy.Clear();
		}
	} Commit{this};
	m_ServerFlags |= SERVER_FLAGS_COMMITDESTROY;
	for (int i = 0; i < m_liDeferredDestroy.Len(); i++)
		Object_DestroyDeferred_r(m_liDeferredDestroy[i]);
}

// ---------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------
mint CWorld_ServerCore::Message_SendToObject(const CWObject_Message& _Msg, int _iObj)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Message_SendToObject", "WORLD_SERVER");
	// The counted reference keeps the object alive until OnMessage returns, even if the handler
	// destroys it. An empty slot answers 0, which looks the same as a handler that returned 0.
	spCWObject spObj = Object_Get(_iObj);
	return spObj ? spObj->OnMessage(_Msg) : 0;
}

bool CWorld_ServerCore::Message_Post(const CWObject_Message& _Msg, int _iObj)
{
	if (!m_spMessageQueue)
		return false;
	// The message is copied and the target is kept as an index, not as a reference. If the slot is
	// empty when the queue is flushed, the message has no effect.
	CMsgQueueElement Element;
	Element.m_Msg = _Msg;
	Element.m_iObject = _iObj;
	return m_spMessageQueue->Put(Element);
}

void CWorld_ServerCore::Message_FlushPosted()
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Message_FlushPosted", "WORLD_SERVER");
	TPtr<TQueue<CMsgQueueElement>> spQueue = m_spMessageQueue;
	// The queue is tested anew after each delivery, so messages posted by the handlers go out in
	// this same flush. Two objects that keep posting to each other would hold the loop here. Each
	// element is taken out before it is sent.
	while (spQueue && !spQueue->IsEmpty())
	{
		const CMsgQueueElement Element = spQueue->Get();
		Message_SendToObject(Element.m_Msg, Element.m_iObject);
	}
}

// ---------------------------------------------------------------------------------
// Selections
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Selection_AddTarget(int _iSel, const char* _pName)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Selection_AddTarget", "WORLD_SERVER");
	CStatScope Stat(m_TimeTargetSearch, m_nTargetSearch);
	if (!_pName || !_pName[0] || strlen(_pName) > CTargetNameElement::MAXNAME)
		return;
	if (_iSel < 0 || _iSel > m_iSelectionStack)
		ThrowError("Selection_AddObject", "Invalid selection index.");
	const CStr Key = CStr(_pName).UpperCase();
	// Tested once, before the loop. An object has at most one node in the tree, so a selection
	// that began empty can be filled by plain appending; one with earlier contents needs the check
	// for repeats.
	const bool bWasEmpty = m_nSelection[_iSel] == 0;
	// Every node of the name is visited: equal names lie in the right subtree of the
	// first one, though not always on its chain of right children once names were
	// removed and others filed.
	for (CWS_TargetSearchTree::CNode* pNode = m_NameTree.FindFirst(Key.Str()); pNode;
		 pNode = CWS_TargetSearchTree::FindNext(pNode, Key.Str()))
	{
		const int iObj = pNode->m_Element.GetIndex();
		CWObject* pObj = Object_Get(iObj);
		if (!pObj)
			continue;
		if (MRTC_StrCompareNoCase(pObj->m_Name, Key.Str()) != 0)
			break;
		if (bWasEmpty)
		{
			const uint16 iAdd = uint16(iObj);
			Selection_AddObjects(_iSel, &iAdd, 1);
		}
		else
			Selection_AddObject(_iSel, iObj);
	}
}

void CWorld_ServerCore::Selection_AddOnParam(int _iSel, int _Value)
{
	if (_iSel < 0 || _iSel > m_iSelectionStack)
		ThrowError("Selection_AddObject", "Invalid selection index.");
	for (int i = 0; i < m_lspObjects.Len(); i++)
	{
		CWObject* pObj = m_lspObjects[i].Get();
		if (!pObj || pObj->m_ServerWord != _Value)
			continue;
		// The count is read again for each match, so only the first object added to an empty
		// selection is appended directly. With matches at 3 and 7, object 3 is appended and 7 goes
		// through Selection_AddObject.
		if (m_nSelection[_iSel] == 0)
		{
			const uint16 iAdd = uint16(i);
			Selection_AddObjects(_iSel, &iAdd, 1);
		}
		else
			Selection_AddObject(_iSel, i);
	}
}

void CWorld_ServerCore::Selection_KeepOnName(int _iSel, const char* _pName, bool _bKeepNamed)
{
	if (_iSel < 0 || _iSel > m_iSelectionStack)
		ThrowError("Selection_AddObject", "Invalid selection index.");
	// The kept indices are moved to the front in their old order, and n never runs ahead of i, so
	// nothing is overwritten before it is read. Dropping 7 from 4, 7, 9 leaves 4, 9 and a count of
	// 2. The vector keeps its size; m_nSelection alone says how much of it counts. A null name
	// matches the objects without a name.
	std::vector<uint16>& li = m_lSelection[_iSel];
	int n = 0;
	for (int i = 0; i < m_nSelection[_iSel]; i++)
	{
		CWObject* pObj = Object_Get(li[size_t(i)]);
		const bool bNamed = pObj && MRTC_StrCompareNoCase(pObj->m_Name, _pName ? _pName : "") == 0;
		if (bNamed == _bKeepNamed)
			li[size_t(n++)] = li[size_t(i)];
	}
	m_nSelection[_iSel] = n;
}

// An object that no longer exists is not named: the first filter keeps it, the
// second drops it.
void CWorld_ServerCore::Selection_RemoveOnName(int _iSel, const char* _pName) { Selection_KeepOnName(_iSel, _pName, false); }

void CWorld_ServerCore::Selection_RemoveOnNotName(int _iSel, const char* _pName)
{
	Selection_KeepOnName(_iSel, _pName, true);
}

int CWorld_ServerCore::Object_FindTarget(const char* _pName)
{
	CWS_SelectionScope Sel(this);
	Selection_AddTarget(Sel.m_iSel, _pName);
	const uint16* piObj = nullptr;
	const int n = Selection_Get(Sel.m_iSel, &piObj);
	if (n <= 0)
		return -1;
	// A random value is scaled to 0..n and cut to a whole number. With n = 3, 16384 gives about
	// 1.5 and picks entry 1, while 32767 gives about 3 and is held to entry 2, the last one.
	const int iPick = std::min(int(fp64(MRTC_Rand()) * (1.0 / 32767.0) * fp64(n)), n - 1);
	return piObj[iPick];
}
