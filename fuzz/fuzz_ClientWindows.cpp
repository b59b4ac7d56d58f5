// The in-game windows over arbitrary registry text standing for the replicated
// registry and the character-template file: the inventory and character-list
// rebuilds, the item-list binding and row names, and the dialogue texts; and the first
// 512 bytes as the model-description buffer the model preview hands its character.
#include "MWinCtrlMod_InGameLists.h"
#include "WClientWndMod.h"
#include "GUICharacter.h"

#include "TestSystem.h"

#include "Misc/MRegistry.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size == 0 || _Size > 65536)
		return 0;
	if (!MRTC_GetRegisteredObject<NTestSupport::CTestSystem>("SYSTEM"))
		NTestSupport::ProcessTestSystem();
	std::vector<char> lText(_pData, _pData + _Size);
	lText.push_back(0);
	spCRegistry spReg = new CRegistry_Dynamic;
	try
	{
		spReg->XRG_Parse(lText.data(), lText.data(), int(_Size), CStr("fuzz.xrg"));
	}
	catch (CCException&)
	{
	}

	TPtr<CMWnd_K7Inventory> spInv = new CMWnd_K7Inventory;
	spInv->RefreshFrom(spReg);
	if (spInv->m_lItems.Len() != spInv->m_nItems)
		__builtin_trap();

	TPtr<CMWnd_K7CharacterList> spChars = new CMWnd_K7CharacterList;
	spChars->RebuildFrom(spReg);
	if (spChars->m_lItems.Len() != spChars->m_nItems)
		__builtin_trap();

	TPtr<CMWnd_K7ItemList> spItems = new CMWnd_K7ItemList;
	spItems->m_ListRegistry = (spReg->GetNumChildren() > 0) ? spReg->GetChild(0)->GetThisName() : CStr();
	spItems->SetListRegistry(spReg);
	if (spItems->m_pRegistry)
		for (int i = 0; i < spItems->m_pRegistry->GetNumChildren() && i < 256; i++)
		{
			CStr Left, Right;
			CMWnd_K7ItemList::SplitName(spItems->m_pRegistry->GetChild(i)->GetThisName(), Left, Right);
		}

	for (int i = 0; i < spReg->GetNumChildren() && i < 16; i++)
	{
		CMWnd_K7Dialogue::BodyText(spReg->GetChild(i));
		CMWnd_K7Dialogue::NameText(spReg->GetChild(i));
	}
	CMWnd_K7Dialogue::BodyText(spReg);

	// The model description: a buffer of 512 bytes, the input's first ones (zeros after
	// a short input), read only up to a NUL within it.
	char lBuffer[CGUICharacter::MODELTEXT_SIZE] = {};
	std::memcpy(lBuffer, _pData, std::min(_Size, sizeof(lBuffer)));
	const CStr Model = CGUICharacter::ModelTextFromBuffer(lBuffer, int(sizeof(lBuffer)));
	CGUICharacter Char;
	Char.EvaluateKey("MODEL", Model);
	if (!std::memchr(lBuffer, 0, sizeof(lBuffer)) && Char.m_iModel != 0)
		__builtin_trap();
	return 0;
}
