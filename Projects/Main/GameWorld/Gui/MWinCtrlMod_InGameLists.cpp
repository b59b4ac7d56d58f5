// The in-game inventory and item lists.
#include "MWinCtrlMod_InGameLists.h"

#include "WClientWndMod.h"

#include "Client/WClientClass.h"
#include "MRC_Util2D.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MLocalizer.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Font.h"
#include "Raster/MRenderContext.h"

#include "MFile_DiskUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Three list windows turn registry data into rows and paint them. The character and inventory
// lists copy their data into m_lItems when they are created and again on an "Open" message, and
// keep that array as long as the base class's row count. The item list copies nothing: it holds a
// pointer to a bound registry directory and reads the names while painting. The character and
// inventory lists reach the game client by sending GUIMSG_GETCLIENT to their parent, so without a
// parent the one sets no model and the other stays empty.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7CharacterList, CMWnd_SimpleList);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Inventory, CMWnd_SimpleList);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7ItemList, CMWnd_SimpleList);

namespace
{
// The font of the in-game rows: the name the in-game windows register, else the one
// the client gives every window it opens.
CRC_Font* RowFont(CMWnd* _pWnd)
{
	// The lookup goes through the window, so both names can miss; the painting methods therefore
	// test the result for null before they draw text.
	CRC_Font* pFont = _pWnd->GetFont("QUENDAL");
	return pFont ? pFont : _pWnd->GetFont(MWnd_FontName());
}
} // namespace

// -------------------------------------------------------------------------------------
// CMWnd_K7CharacterList
// -------------------------------------------------------------------------------------
CMWnd_K7CharacterList::CMWnd_K7CharacterList()
{
	m_ItemSize = 16;
	m_TextSize = 14;
}

void CMWnd_K7CharacterList::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "ONPRESS")
	{
		CStr Rest = _Value;
		const CStr Mode = Rest.GetStrSep(",");
		// The position in this table becomes m_PressMode, so the order has to match PRESS_FOCUS
		// (0) and PRESS_SCRIPT (1). What follows the first comma stays whole as the target.
		static const char* s_lModes[] = {"FOCUS", "SCRIPT", nullptr};
		m_PressMode = Mode.TranslateInt(s_lModes);
		m_PressTarget = Rest;
	}
	else if (_Key == "REGISTRY")
		m_RegistryFile = _Value;
	else if (_Key == "LISTSPACING")
		m_ItemSize = _Value.Val_int();
	else
		CMWnd_SimpleList::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7CharacterList::OnCreate()
{
	CMWnd::OnCreate();
	Rebuild();
}

// Only the "Open" press with m_Param1 equal to 0 rebuilds the rows. The null test comes before
// strcmp because a press message may carry no text.
mint CMWnd_K7CharacterList::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	const char* pText = _pMsg->GetText0();
	if (_pMsg->m_Msg == WMSG_PRESSED && pText && std::strcmp(pText, "Open") == 0 && _pMsg->m_Param1 == 0)
	{
		Rebuild();
		return 1;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

// The sine is shifted to 0..2 and scaled, so the result runs from 15 to 27.8 and is cut to an
// integer. At _Time 0 it is 6.4 + 15, which gives 21; one pulse lasts about 1.57 seconds.
int CMWnd_K7CharacterList::BarAlpha(fp64 _Time)
{
	const fp64 a = (std::sin(4.0 * _Time) + 1.0) * 128.0 * 0.05 + 15.0;
	return std::min(255, int(a));
}

void CMWnd_K7CharacterList::PaintItems(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	// The arithmetic is done in 64 bits because item count times item size, or twice the offset,
	// could exceed an int; MWnd_Sat narrows the results when the rectangles are built.
	const int64 s = std::max<int64>(0, m_ItemSize), h = m_OffsetX, w = GetWidth();
	const CRct Whole(0, 0, std::max(0, GetWidth()), MWnd_Sat(int64(m_nItems) * s));
	const int iCursor = GetCursor();
	if (_Clip.Visible(Whole) && IsValid(iCursor))
	{
		const int64 Top = s * iCursor + m_OffsetY;
		// The left edge is twice the horizontal offset and the right edge never falls left of it.
		// With h = 10 and w = 200 the bar runs from 20 to 205; with h = 0 it spans 0 to w.
		const CRct Bar(MWnd_Sat(2 * h), MWnd_Sat(Top), MWnd_Sat(h + std::max<int64>(h, w - h / 2)), MWnd_Sat(Top + s));
		if (_Clip.Visible(Bar))
		{
			CMWnd_AttribScope Attribs(_pUtil->GetRC());
			_pUtil->GetRC()->Attrib_RasterMode(5);
			_pUtil->SetTexture(0);
			_pUtil->Rect(_Clip, Bar, CPixel32((uint32(BarAlpha(MRTC_GetTime())) << 24) | 0xFFFFFFu));
			Attribs.Pop();
		}
	}
	// The rows are painted after the bar so that their text lies on top of it.
	CMWnd_SimpleList::PaintItems(_pUtil, _Clip, _Area);
}

void CMWnd_K7CharacterList::PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i)
{
	if (_i < 0 || _i >= m_lItems.Len())
		return;
	CRC_Font* pFont = RowFont(this);
	if (!pFont)
		return;
	// The size travels inside the text as a prefix, for example Z14 after the control character. A
	// text size of 0 leaves the prefix out.
	CStr Text = (m_TextSize != 0) ? CStr("\xA7Z%d", m_TextSize) : CStr();
	Text += m_lItems[_i].m_CharName;
	const CPixel32 Color = GetPulsingColor(m_TextAlpha, m_TextPulse, _i, false, m_TextColor);
	MWnd_DrawText(_pUtil, _Clip, pFont, Text, _Rect.x0, _Rect.y0, m_TextStyle, Color, m_TextHighlightColor,
		m_TextShadowColor, _Rect.GetWidth(), _Rect.GetHeight());
	if (_i != GetCursor())
		return;
	// The raster mode change is undone through the scope, so the next row is painted with the
	// earlier attributes.
	CMWnd_AttribScope Attribs(_pUtil->GetRC());
	_pUtil->GetRC()->Attrib_RasterMode(5);
	static const int s_lOffsets[6] = {1, -1, 2, -2, 3, -3};
	for (int d : s_lOffsets)
	{
		// The two outermost copies, at 3 pixels left and right, have alpha 0x18, and the four
		// inner ones 0x08. Text, highlight and shadow all get the glow colour.
		const CPixel32 Glow((d == 3 || d == -3) ? 0x18C0C0FFu : 0x08C0C0FFu);
		MWnd_DrawText(_pUtil, _Clip, pFont, Text, _Rect.x0 + d, _Rect.y0, m_TextStyle, Glow, Glow, Glow,
			_Rect.GetWidth(), _Rect.GetHeight());
	}
	Attribs.Pop();
}

// Keeps m_lItems and the base row count in step. A negative count empties the array, while the
// base class receives the number unchanged.
void CMWnd_K7CharacterList::SetNumItems(int _n)
{
	m_lItems.SetLen(_n < 0 ? 0 : _n);
	CMWnd_SimpleList::SetNumItems(_n);
}

void CMWnd_K7CharacterList::AddItem(const CListItem_Char& _Item)
{
	m_lItems.Add(_Item);
	SetNumItems(m_lItems.Len());
}

void CMWnd_K7CharacterList::SelectItem(int _i)
{
	// The base call can run events that release this window, and members are used afterwards, so a
	// reference is held meanwhile. It is taken only if the window is already counted: a first
	// reference dropped at the end would bring the count back to zero.
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	CMWnd_SimpleList::SelectItem(_i);
	ChooseModel();
	if (m_PressMode == PRESS_FOCUS && m_PressTarget.Len() > 0 && GetParent())
		if (CMWnd* pTarget = GetParent()->FindChild(m_PressTarget))
			pTarget->SetFocus();
}

void CMWnd_K7CharacterList::NotifyItem(int _i, int _State)
{
	CMWnd_SimpleList::NotifyItem(_i, _State);
	ChooseModel();
}

// Asks the parent for the client, then stores the key of the lowest selected row. If no row is
// selected, the variable keeps its former value.
void CMWnd_K7CharacterList::ChooseModel()
{
	CMWnd* pParent = GetParent();
	if (!pParent)
		return;
	CMWnd_Message Msg(GUIMSG_GETCLIENT);
	CWorld_ClientCore* pClient = reinterpret_cast<CWorld_ClientCore*>(pParent->OnMessage(&Msg));
	if (!pClient)
		return;
	for (int i = 0; i < m_nItems && i < m_lItems.Len(); i++)
		if (IsSelected(i))
		{
			pClient->Con_Set(CStr("model"), m_lItems[i].m_Key);
			return;
		}
}

// Refuses an empty name, a leading separator and a colon anywhere. A ".." counts only as a
// complete step: "sub\..\a.xrg" is refused, while "a..b.xrg" passes because its step is longer
// than two characters.
bool CMWnd_K7CharacterList::IsSafeFileName(const CStr& _Name)
{
	const CStr Name = _Name.Ansi();
	const char* p = Name.Str();
	if (!p || !*p || p[0] == '/' || p[0] == '\\' || std::strchr(p, ':'))
		return false;
	// No step of the path may be "..".
	const char* pStep = p;
	// The loop also handles the terminating zero as the end of a step, so a name that ends in ".."
	// is caught too.
	for (const char* q = p;; q++)
		if (*q == 0 || *q == '/' || *q == '\\')
		{
			if (q - pStep == 2 && pStep[0] == '.' && pStep[1] == '.')
				return false;
			if (*q == 0)
				break;
			pStep = q + 1;
		}
	return true;
}

void CMWnd_K7CharacterList::Rebuild()
{
	// Emptying comes first, so each early return below leaves an empty list and not the rows of an
	// earlier file.
	SetNumItems(0);
	CSystem* pSystem = MRTC_GetRegisteredObject<CSystem>("SYSTEM");
	if (!pSystem || m_RegistryFile.Len() == 0)
		return;
	if (!IsSafeFileName(m_RegistryFile))
	{
		ConsoleWriteL(CStr("(CMWnd_K7CharacterList) Refused the registry file name ") + m_RegistryFile);
		return;
	}
	CRegistry* pEnv = pSystem->GetEnvironment();
	const CStr GamePath = pEnv ? pEnv->GetValue("DEFAULTGAMEPATH", CStr("Nqx1\\")) : CStr("Nqx1\\");
	const CStr Path = pSystem->GetExePath() + GamePath + m_RegistryFile;
	if (!CDiskUtil::FileExists(Path))
		return;
	spCRegistry spFile = new CRegistry_Dynamic;
	try
	{
		spFile->XRG_Read(Path);
	}
	catch (CCException&)
	{
		// A damaged file lists what was read before the damage, as any registry text.
	}
	RebuildFrom(spFile);
}

void CMWnd_K7CharacterList::RebuildFrom(const CRegistry* _pFile)
{
	SetNumItems(0);
	if (!_pFile)
		return;
	for (int i = 0; i < _pFile->GetNumChildren(); i++)
	{
		const CRegistry* pKey = _pFile->GetChild(i);
		const CStr Name = pKey->GetThisName().Ansi();
		// For "Player_Foo" the separator is at 6, the part before it matches without regard to
		// case, and "Foo" is the fallback name. Keys without an underscore are passed over.
		const int u = Name.Find("_");
		if (u < 0 || CStrBase::CompareNoCase(Name.Left(u), "Player") != 0)
			continue;
		CStr CharName;
		if (const CRegistry* pClass = pKey->FindChild("classname"))
		{
			const CStr ClassName = pClass->GetThisValue().Ansi();
			// The class is looked up among the top-level keys of the same file and followed one
			// step only; a class without a "character" entry leads to the fallback below.
			const CRegistry* pTemplate = ClassName.Len() > 0 ? _pFile->FindChild(ClassName.Str()) : nullptr;
			if (const CRegistry* pChar = pTemplate ? pTemplate->FindChild("character") : nullptr)
				CharName = pChar->GetThisValue();
		}
		if (CharName.Len() == 0)
			CharName = Name.DelLeft(u + 1);
		CListItem_Char Item;
		Item.m_Key = Name;
		Item.m_CharName = CharName;
		AddItem(Item);
	}
}

// -------------------------------------------------------------------------------------
// CMWnd_K7Inventory
// -------------------------------------------------------------------------------------
CMWnd_K7Inventory::CMWnd_K7Inventory()
{
	m_ItemSize = 16;
	m_TextSize = 14;
}

void CMWnd_K7Inventory::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "LISTSPACING")
		m_ItemSize = _Value.Val_int();
	else
		CMWnd_SimpleList::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7Inventory::OnCreate()
{
	CMWnd::OnCreate();
	Refresh();
}

mint CMWnd_K7Inventory::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	const char* pText = _pMsg->GetText0();
	if (_pMsg->m_Msg == WMSG_PRESSED && pText && std::strcmp(pText, "Open") == 0 && _pMsg->m_Param1 == 0)
	{
		Refresh();
		return 1;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

void CMWnd_K7Inventory::SetNumItems(int _n)
{
	m_lItems.SetLen(_n < 0 ? 0 : _n);
	CMWnd_SimpleList::SetNumItems(_n);
}

void CMWnd_K7Inventory::AddItem(const CInventoryObject& _Item)
{
	m_lItems.Add(_Item);
	SetNumItems(m_lItems.Len());
}

// Each missing link, from the system object to the game child, ends the refresh with an already
// emptied list.
void CMWnd_K7Inventory::Refresh()
{
	SetNumItems(0);
	if (!MRTC_GetRegisteredObject<CSystem>("SYSTEM"))
		return;
	CMWnd* pParent = GetParent();
	if (!pParent)
		return;
	CMWnd_Message Msg(GUIMSG_GETCLIENT);
	CWorld_ClientCore* pClient = reinterpret_cast<CWorld_ClientCore*>(pParent->OnMessage(&Msg));
	if (!pClient)
		return;
	const CRegistry* pGameReg = pClient->Registry_GetChild(0);
	if (!pGameReg)
		return;
	RefreshFrom(pGameReg);
}

void CMWnd_K7Inventory::RefreshFrom(const CRegistry* _pGameReg)
{
	SetNumItems(0);
	const CRegistry* pInv = _pGameReg ? _pGameReg->FindChild("INVENTORY") : nullptr;
	if (!pInv)
	{
		ConsoleWriteL("WARNING: No inventory key found in registry");
		return;
	}
	for (int i = 0; i < pInv->GetNumChildren(); i++)
	{
		const CRegistry* pEntry = pInv->GetChild(i);
		const CStr Key = pEntry->GetThisName().Ansi();
		// These two keys sit in the same directory but get no row, and no warning is written for
		// them.
		if (Key == "EQ_WEAPON" || Key == "EQ_ITEM")
			continue;
		CInventoryObject Item;
		Item.m_Key = TFStr<32>(Key);
		if (Key.Len() == 0)
		{
			ConsoleWriteL("WARNING: Item has no NAME");
			continue;
		}
		// An entry without a NAME child is still listed, with an empty name; an entry whose NAME
		// is present but empty is dropped.
		if (const CRegistry* pName = pEntry->FindChild("NAME"))
		{
			const CStr Name = pName->GetThisValue().Ansi();
			if (Name.Len() == 0)
			{
				ConsoleWriteL("WARNING: Item has no NAME");
				continue;
			}
			Item.m_Name = TFStr<32>(Name);
		}
		// The cast keeps the low 16 bits, so a value of 65537 would be stored as 1.
		if (const CRegistry* pIcon = pEntry->FindChild("ICON"))
			Item.m_Icon = int16(pIcon->GetThisValuei());
		if (const CRegistry* pType = pEntry->FindChild("ITEMTYPE"))
			Item.m_ItemType = pType->GetThisValuei();
		// The type starts at 0, so a missing ITEMTYPE and one that reads as 0 are dropped alike.
		if (Item.m_ItemType == 0)
		{
			ConsoleWriteL("ERROR: No itemtype could be converted from keyname");
			continue;
		}
		AddItem(Item);
	}
}

void CMWnd_K7Inventory::PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i)
{
	if (_i < 0 || _i >= m_lItems.Len())
		return;
	CRC_Font* pFont = RowFont(this);
	if (!pFont)
		return;
	CStr Text = (m_TextSize != 0) ? CStr("\xA7Z%d", m_TextSize) : CStr();
	Text += m_lItems[_i].m_Name.Str();
	// The buffer is terminated before the call, in case nothing is written, and again at its last
	// element, so it can be turned into a CStr whatever the length of the result.
	wchar lBuffer[1024];
	lBuffer[0] = 0;
	Localize_Str(Text.Str(), lBuffer, 1023);
	lBuffer[1023] = 0;
	const CPixel32 Color = GetPulsingColor(m_TextAlpha, m_TextPulse, _i, false, m_TextColor);
	MWnd_DrawText(_pUtil, _Clip, pFont, CStr(lBuffer), _Rect.x0, _Rect.y0, m_TextStyle, Color,
		m_TextHighlightColor, m_TextShadowColor, _Rect.GetWidth(), _Rect.GetHeight());
}

// -------------------------------------------------------------------------------------
// CMWnd_K7ItemList
// -------------------------------------------------------------------------------------
CMWnd_K7ItemList::CMWnd_K7ItemList()
{
	m_ItemSize = 32;
	m_TextSize = 20;
}

void CMWnd_K7ItemList::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "LISTREGISTRY")
		m_ListRegistry = _Value;
	else
		CMWnd_SimpleList::EvaluateKey(_pParam, _Key, _Value);
}

// Reads m_ListRegistry at the moment of binding, so LISTREGISTRY has to be evaluated first. The
// directory is not owned and must outlive the binding; the row count is taken once, so a changed
// directory needs another call.
void CMWnd_K7ItemList::SetListRegistry(const CRegistry* _pReg)
{
	if (!_pReg)
		m_pRegistry = nullptr;
	else if (m_ListRegistry.Len() == 0)
		m_pRegistry = _pReg;
	else
		m_pRegistry = _pReg->Find(m_ListRegistry.Str());
	SetNumItems(m_pRegistry ? m_pRegistry->GetNumChildren() : 0);
}

// "Sword,3,x" gives "Sword" and "3"; anything after the second comma is ignored. Without a comma
// the whole name goes left and the right text is emptied.
void CMWnd_K7ItemList::SplitName(const CStr& _Name, CStr& _Left, CStr& _Right)
{
	CStr Rest = _Name.Ansi();
	const int iComma = Rest.Find(",");
	if (iComma < 0)
	{
		_Left = Rest;
		_Right = CStr();
		return;
	}
	_Left = Rest.Left(iComma);
	Rest = Rest.DelLeft(iComma + 1);
	const int iNext = Rest.Find(",");
	_Right = (iNext < 0) ? Rest : Rest.Left(iNext);
}

void CMWnd_K7ItemList::PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i)
{
	CRC_Font* pFont = RowFont(this);
	// The alpha is added to the colours, not masked in, which gives the intended value only while
	// their top byte is 0. Odd rows are one step lighter per channel.
	const uint32 Alpha = uint32(m_ColorAlpha) << 24;
	uint32 Bg = m_Col_Background + ((_i & 1) ? 0x010101u : 0u) + Alpha;
	uint32 TextCol = m_Col_Custom0[0] + Alpha;
	if (IsSelected(_i))
	{
		Bg = m_Col_Custom1[1] + Alpha;
		TextCol = m_Col_Custom0[1] + Alpha;
	}
	_pUtil->Rect(_Clip, _Rect, CPixel32(Bg));

	// The child count is checked again at paint time because the directory may have shrunk since
	// it was bound; a row without a child shows "Item" and its index.
	const CRegistry* pChild = (m_pRegistry && _i >= 0 && _i < m_pRegistry->GetNumChildren()) ? m_pRegistry->GetChild(_i) : nullptr;
	const int x = _Rect.x0, y = _Rect.y0;
	if (pFont)
	{
		if (pChild)
		{
			CStr Left, Right;
			SplitName(pChild->GetThisName(), Left, Right);
			_pUtil->Text(_Clip, pFont, x + 2, y + 1, Left, CPixel32(TextCol), 20.0f);
			_pUtil->Text(_Clip, pFont, x + GetWidth() - 50, y + 1, Right, CPixel32(TextCol), 20.0f);
		}
		else
			_pUtil->Text(_Clip, pFont, x + 2, y + 1, CStr("Item %d", _i), CPixel32(TextCol), 20.0f);
	}
	if (_i == GetCursor())
	{
		const CPixel32 Grey(0xFF808080);
		_pUtil->Frame(_Clip, CRct(x, y, _Rect.x1 - 1, _Rect.y1 - 1), Grey, Grey);
	}
}
