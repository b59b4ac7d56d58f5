/*
 * Converts trees by recursion, one call per node, in both directions. The two routines share the
 * marker value "$forcechild", which lets a node without children be told from a plain key, so what
 * one writes as a node the other reads back as a node.
 */
#include "XMDConv_KeyTree.h"

#include "MDA_KeyContainer.h"
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"

namespace
{
const char* const g_pForceChild = "$forcechild";
}

void CRegistryToKeyTree(const CRegistry* _pSource, CKeyContainerNode* _pDest)
{
	const CStr Name = _pSource->GetThisName();
	if (Name.Len())
		_pDest->GetKeys()->AddKey("CLASSNAME", Name);

	for (int i = 0; i < _pSource->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pSource->GetChild(i);
		if (pChild->GetNumChildren() > 0 || pChild->GetThisValue() == g_pForceChild)
		{
			TPtr<CKeyContainerNode> spNode = new CKeyContainerNode;
			if (!spNode)
				ThrowMemError_static("CRegistryToKeyTree");
			CRegistryToKeyTree(pChild, spNode);
			_pDest->AddChild(spNode);
		}
		else
			_pDest->GetKeys()->AddKey(pChild->GetThisName(), pChild->GetThisValue());
	}
}

void KeyTreeToRegistry(const CKeyContainerNode* _pSource, CRegistry* _pDest)
{
	TPtr<CKeyContainer> spKeys = _pSource->GetKeys();
	TPtr<CKeyContainer> spData = _pSource->GetData();
	const int nKeys = spKeys ? spKeys->GetnKeys() : 0;
	const int nData = spData ? spData->GetnKeys() : 0;
	int iNext = _pDest->GetNumChildren();
	// The new slots are made at once and filled through iNext. The count includes "CLASSNAME",
	// which takes no slot, so its branch drops one: 3 keys with it, 1 data value and 2 child nodes
	// give 6, then 5.
	_pDest->SetNumChildren(iNext + nKeys + nData + _pSource->GetNumChildren());

	for (int k = 0; k < nKeys; k++)
	{
		const CStr Name = spKeys->GetKeyName(k);
		if (Name == "CLASSNAME")
		{
			_pDest->SetThisKey(spKeys->GetKeyValue(k).UpperCase().Str(), CStr(g_pForceChild));
			_pDest->SetNumChildren(_pDest->GetNumChildren() - 1);
		}
		else
			_pDest->GetChild(iNext++)->SetThisKey(Name.Str(), spKeys->GetKeyValue(k));
	}
	for (int j = 0; j < nData; j++)
		_pDest->GetChild(iNext++)->SetThisKey(CStr("$D%i", j).Str(), spData->GetKeyValue(j));
	for (int c = 0; c < _pSource->GetNumChildren(); c++)
		KeyTreeToRegistry(_pSource->GetChild(c), _pDest->GetChild(iNext++));
}
