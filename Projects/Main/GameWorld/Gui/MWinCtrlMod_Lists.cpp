// The front end's disk-backed list (see MWinCtrlMod_Lists.h).
#include "MWinCtrlMod_Lists.h"

#include "MWinCtrlMod.h"
#include "WFrontEndMod.h"
#include "WMapData.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRC_Util2D.h"
#include "MWnd_Dialog.h"
#include "MRTC_System.h"
#include "Raster/MRenderContext.h"
#include "MSystem.h"
#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MLocalizer.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_VirtualXTC.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Front-end lists show saves, profiles, maps and characters, and buttons start or resume a game
// from them. Folder scans go through a CMapData obtained by a GUI query, and the names found are
// filtered before they are joined into a path. The game list rebuilds its entries on creation, on
// "Open" and on WMSG_UPDATE, then answers WMSG_GETTEXT with the chosen entry. Describing a save
// sets the flags by which the list answers GUIMSG_CANUSESELECTION, which the load button asks
// before it acts. The profile name field and the new-game button cooperate through a FAIL marker
// in the text answer.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_GameList, CMWnd_SimpleList);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_CharList, CMWnd_SimpleList);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Text_ProfileName, CMWnd_K7Text);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Button_NewGame, CMWnd_K7Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Button_LoadGameMenu, CMWnd_K7Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Button_LoadGame, CMWnd_K7Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Button_Resume, CMWnd_K7Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Button_Survival, CMWnd_K7Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Button_HDSpace, CMWnd_K7Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Text_HDSpace, CMWnd_K7Text);

namespace
{
// This text also marks an empty slot: other methods recognise one by comparing the row text with
// it, so caption and test have to share the constant.
const char* const g_pEmpty = "...empty...";
// The index of a name here is stored as m_Mode, so the order has to agree with the MODE_
// constants.
const char* const g_pModeNames[] = {"SAVEGAMES", "LOADGAMES", "PROFILES", "MAPS", "CHARS", "DOWNLOADMAPS"};

// The text of a message 15 into the caller's buffer (p1: 16-bit, p2: bytes).
void WriteTextAnswer(const CMWnd_Message* _pMsg, void* _pData, const CStr& _Text)
{
	// m_Param2 is the buffer size in bytes, and one character of it is reserved for the
	// terminator. With 7 bytes and 2-byte characters the capacity is 3, so at most 2 characters
	// are copied.
	const mint Bytes = _pMsg->m_Param2;
	if (!_pData || Bytes <= 0)
		return;
	if (_pMsg->m_Param1)
	{
		const mint Cap = Bytes / mint(sizeof(wchar));
		if (Cap == 0)
			return;
		const CStr Wide = _Text.Unicode();
		const int n = int(std::min<mint>(mint(std::max(0, Wide.Len())), Cap - 1));
		wchar* pOut = static_cast<wchar*>(_pData);
		if (n > 0)
			memcpy(pOut, Wide.StrW(), size_t(n) * sizeof(wchar));
		pOut[n] = 0;
	}
	else
	{
		const CStr Narrow = _Text.Ansi();
		const int n = int(std::min<mint>(mint(std::max(0, Narrow.Len())), Bytes - 1));
		char* pOut = static_cast<char*>(_pData);
		if (n > 0)
			memcpy(pOut, Narrow.Str(), size_t(n));
		pOut[n] = 0;
	}
}

// The file name without folder and extension, for either separator.
CStr BaseName(const CStr& _Path)
{
	CStr Name = _Path;
	for (;;)
	{
		// The later of the two separators is used, so mixed paths such as "a\b/c.xw" are reduced
		// to "c.xw".
		const int a = Name.FindReverse("\\"), b = Name.FindReverse("/");
		const int p = std::max(a, b);
		if (p < 0)
			break;
		Name = Name.SubStrFrom(p + 1);
	}
	// Only the last extension goes: "a.b.xrg" gives "a.b". A name that starts with its only dot,
	// such as ".xrg", gives an empty text.
	const int Dot = Name.FindReverse(".");
	return (Dot > 0) ? Name.Left(Dot) : ((Dot == 0) ? CStr() : Name);
}

// The folder part of a path, separator included.
CStr FolderOf(const CStr& _Path)
{
	const int p = std::max(_Path.FindReverse("\\"), _Path.FindReverse("/"));
	return (p >= 0) ? _Path.Left(p + 1) : CStr();
}

// The length is tested first so that the start position cannot become negative. The extension is
// passed with its dot.
bool EndsWithNoCase(const CStr& _Name, const char* _pExt)
{
	const int n = int(strlen(_pExt));
	return _Name.Len() >= n && _Name.SubStrFrom(_Name.Len() - n).CompareNoCase(_pExt) == 0;
}

// An include value that stays inside the including file's folder.
bool IsConfinedInclude(const CStr& _Value)
{
	// A colon anywhere rules the value out, which covers drive forms. The empty test also has to
	// come before the first character is read.
	if (_Value.Len() == 0 || _Value.Find(":") >= 0)
		return false;
	const char c = _Value.Ansi().Str()[0];
	if (c == '\\' || c == '/')
		return false;
	CStr Rest = _Value.Ansi();
	// Forward slashes are refused altogether, because the step check below splits at backslashes
	// only.
	for (int i = 0; i < Rest.Len(); i++)
		if (Rest.Str()[i] == '/')
			return false;
	while (Rest.Len() > 0)
	{
		// "sub\a.xrg" passes, so a subfolder is allowed; "sub\..\a.xrg" fails at its second part.
		CStr Part = Rest.GetStrSep("\\");
		if (Part == ".." || Part == ".")
			return false;
	}
	return true;
}

// True when every include of the registry text file (and of the files it includes)
// stays in its folder. The text is parsed without a file name, so nothing is included
// while checking.
bool IncludesConfined(const CStr& _Path, int _Depth)
{
	// The start file has depth 0, so files down to depth 8 are examined. The limit also ends a
	// chain of files that include each other, which is then refused.
	if (_Depth > 8)
		return false;
	TList_Vector<uint8> lBytes = CDiskUtil::ReadFileToArray(_Path, FILEMODE_READ | FILEMODE_BINARY);
	spCRegistry spReg = new CRegistry_Dynamic;
	if (lBytes.Len() > 0)
		spReg->XRG_Parse(reinterpret_cast<const char*>(lBytes.GetBasePtr()),
			reinterpret_cast<const char*>(lBytes.GetBasePtr()), lBytes.Len(), CStr());
	// The tree is walked with an explicit stack, so deep nesting of keys does not deepen the call
	// stack. The pointers are borrowed from spReg, which lives until the function returns.
	TList_Vector<CRegistry*> lStack;
	lStack.Add(spReg);
	while (lStack.Len() > 0)
	{
		CRegistry* pNode = lStack[lStack.Len() - 1];
		lStack.SetLen(lStack.Len() - 1);
		for (int i = 0; i < pNode->GetNumChildren(); i++)
		{
			CRegistry* pChild = pNode->GetChild(i);
			const CStr Name = pChild->GetThisName();
			// Any key that begins with INCLUDE is treated as an include, at whatever level of the
			// tree it stands.
			if (Name.Len() >= 7 && Name.Left(7) == "INCLUDE")
			{
				const CStr Value = pChild->GetThisValue();
				if (!IsConfinedInclude(Value))
					return false;
				// The value is joined to the folder of the file being checked, not to that of the
				// start file. An include that does not exist is passed over.
				const CStr Included = FolderOf(_Path) + Value;
				if (CDiskUtil::FileExists(Included) && !IncludesConfined(Included, _Depth + 1))
					return false;
			}
			lStack.Add(pChild);
		}
	}
	return true;
}

// A level description registry read with its includes kept in the map's folder; null
// (and one console line naming the file) when it cannot be read or an include leaves
// the folder.
spCRegistry ReadDescription(const CStr& _Path)
{
	try
	{
		// The check must run before XRG_Read, which reads the file again and this time follows the
		// includes. Library exceptions from either step end in the handler below.
		if (!IncludesConfined(_Path, 0))
		{
			ConsoleWrite(CStr("(CMWnd_GameList) Description not read: an include of %s leaves its folder.", _Path.Str()));
			return nullptr;
		}
		spCRegistry spReg = new CRegistry_Dynamic;
		spReg->XRG_Read(_Path, true);
		return spReg;
	}
	catch (CCException& _Ex)
	{
		ConsoleWrite(CStr("(CMWnd_GameList) Description not read: %s (%s)", _Path.Str(), _Ex.GetMessage()));
	}
	return nullptr;
}

// The save format of the game server's profile saves: the payload with every byte
// XORed with 0xA5, then the CRC-16/ARC of the plain payload as 4 bytes, least
// significant first. False (the payload untouched) for a file that does not check.
bool DecodeSave(const TList_Vector<uint8>& _lFile, TList_Vector<uint8>& _lPayload)
{
	const int nFile = _lFile.Len();
	if (nFile < 4)
		return false;
	// The last 4 bytes are the checksum. A file of exactly 4 bytes therefore has an empty payload
	// and passes only if all four are 0.
	const int n = nFile - 4;
	TList_Vector<uint8> lPayload;
	lPayload.SetLen(n);
	uint32 Crc = 0;
	for (int i = 0; i < n; i++)
	{
		// The checksum runs over the decoded byte, so decoding comes first. A stored 0xC4 becomes
		// 0x61.
		lPayload[i] = uint8(_lFile[i] ^ 0xA5);
		uint32 Byte = lPayload[i];
		for (int b = 0; b < 8; b++)
		{
			// The constant is the reflected polynomial 0xA001 shifted left by one, because the
			// shift follows the XOR. The value stays within 16 bits, so the upper two of the
			// stored bytes must be 0.
			if ((Crc ^ Byte) & 1)
				Crc ^= 0x14002;
			Crc >>= 1;
			Byte >>= 1;
		}
	}
	for (int i = 0; i < 4; i++)
		if (uint8(Crc >> (8 * i)) != _lFile[n + i])
			return false;
	// The result is handed over only after all four bytes matched, which is what leaves the
	// caller's array untouched on failure.
	_lPayload = lPayload;
	return true;
}

// The rectangle of a texture drawn at _At, its far corner kept in the coordinate range
// (an image offset comes from the GUI registry and may be anything).
CRct TextureRect(const CPnt& _At, int _Width, int _Height)
{
	// The sum is formed in 64 bits: an offset of 2147483600 plus a width of 256 would overflow an
	// int, and is held at the largest int value.
	return CRct(_At.x, _At.y, M_ClampToInt32(int64(_At.x) + _Width), M_ClampToInt32(int64(_At.y) + _Height));
}

// Gives the suffix for the keys NAME_ and DESC_ of a map description, such as NAME_ENG. ENG is
// used without an environment or a LANGUAGE value.
CStr UpperLanguage()
{
	CRegistry* pEnv = K7Gui_GetEnvironment();
	if (!pEnv)
		return CStr("ENG");
	return pEnv->GetValue("LANGUAGE", CStr("ENG")).UpperCase();
}
} // namespace

// -------------------------------------------------------------------------------------
// Scanning
// -------------------------------------------------------------------------------------
TList_Vector<CStr> K7Gui_ScanFolder(CMapData* _pMapData, const CStr& _Folder, const char* _pExt, bool _bFolders)
{
	// Callers cannot tell a missing folder, a failed listing and an empty folder apart: all three
	// give an empty list, and a failure caught here adds a console line.
	TList_Vector<CStr> lNames;
	if (!_pMapData)
		return lNames;
	TList_SortableVector<CStr> lFound;
	try
	{
		lFound = _pMapData->ListFiles(_Folder + "\\*", _bFolders);
	}
	catch (CCException& _Ex)
	{
		ConsoleWrite(CStr("(CMWnd_GameList) Could not list %s: %s", _Folder.Str(), _Ex.GetMessage()));
		return lNames;
	}
	for (int i = 0; i < lFound.Len(); i++)
	{
		const CStr& Name = lFound[i];
		if (Name == "." || Name == "..")
			continue;
		// The listing asks for all names, and the extension is compared here without regard to
		// case. A null _pExt accepts every name.
		if (_pExt && !EndsWithNoCase(Name, _pExt))
			continue;
		lNames.Add(Name);
	}
	return lNames;
}

// Lists the saves of one profile, newest first. The profile name is checked before it becomes part
// of a path, and "options" is excluded because that name is not treated as a profile.
TList_Vector<CListItem> K7Gui_ScanSaves(CMapData* _pMapData, const CStr& _Profile)
{
	TList_Vector<CListItem> lItems;
	if (!_pMapData || !CMWnd_GameList::IsSafeName(_Profile) || _Profile.CompareNoCase("options") == 0)
		return lItems;
	const CStr Folder = CStr("SAVE\\") + _Profile;
	TList_Vector<CStr> lNames = K7Gui_ScanFolder(_pMapData, Folder, nullptr, false);
	std::vector<CStr> lSorted;
	for (int i = 0; i < lNames.Len(); i++)
		lSorted.push_back(lNames[i]);
	// Descending, case-sensitive.
	std::stable_sort(lSorted.begin(), lSorted.end(), [](const CStr& _a, const CStr& _b) { return _b.Compare(_a) < 0; });
	for (const CStr& Name : lSorted)
	{
		if (Name.CompareNoCase("Profile.xrg") == 0 || !CMWnd_GameList::IsSafeName(Name))
			continue;
		CListItem Item;
		// The key has the form profile, backslash, file name. LoadSaveGame splits it at the first
		// backslash, and DescribeSaveGame takes the profile name from it.
		Item.m_Key = (_Profile + "\\" + Name).Unicode();
		Item.m_Text = BaseName(Name);
		// A file whose time cannot be obtained keeps 0 and is still listed; one bad file must not
		// remove the others.
		uint64 Time = 0;
		try
		{
			const CStr Path = _pMapData->ResolvePath(Folder + "\\" + Name);
			if (Path.Len() > 0)
				Time = uint64(CDiskUtil::FileTimeGet(Path).m_TimeLastWrite);
		}
		catch (CCException&)
		{
		}
		// The complement reverses the order: of the times 100 and 200, the complement of 200 is
		// the smaller, so that save comes first. A time of 0 sorts last.
		Item.m_SortKey = ~Time;
		lItems.Add(Item);
	}
	CMWnd_GameList::SortByKey(lItems);
	return lItems;
}

// -------------------------------------------------------------------------------------
// CMWnd_GameList
// -------------------------------------------------------------------------------------
CMWnd_GameList::CMWnd_GameList()
{
	m_ItemSize = 16;
	m_TextSize = 14;
}

CMWnd_GameList::~CMWnd_GameList() {}

CListItem CMWnd_GameList::EmptySlot()
{
	CListItem Item;
	Item.m_Key = CStr(g_pEmpty).Unicode();
	Item.m_Text = g_pEmpty;
	Item.m_SortKey = SORTKEY_EMPTY;
	return Item;
}

// Accepts one plain path component. Separators and colons are refused anywhere, but dots inside a
// longer name such as "a..b" are allowed.
bool CMWnd_GameList::IsSafeName(const CStr& _Name)
{
	if (_Name.Len() == 0 || _Name == "." || _Name == "..")
		return false;
	if (_Name.Find("\\") >= 0 || _Name.Find("/") >= 0 || _Name.Find(":") >= 0)
		return false;
	return true;
}

// The sort has to remain stable, because K7Gui_ScanSaves relies on entries with equal keys keeping
// their order.
void CMWnd_GameList::SortByKey(TList_Vector<CListItem>& _lItems)
{
	std::vector<CListItem> lSorted;
	for (int i = 0; i < _lItems.Len(); i++)
		lSorted.push_back(_lItems[i]);
	std::stable_sort(lSorted.begin(), lSorted.end(),
		[](const CListItem& _a, const CListItem& _b) { return _a.m_SortKey < _b.m_SortKey; });
	for (int i = 0; i < _lItems.Len(); i++)
		_lItems[i] = lSorted[size_t(i)];
}

void CMWnd_GameList::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	// Only the beginning of the key is compared, so keys with a suffix, such as ONSELECT2, arrive
	// here as well and are passed on with their full name.
	if (_Key.Left(8) == "ONSELECT")
		K7Gui_AddEvent(m_lSelectEvents, _Key, _Value);
	else if (_Key.Left(7) == "ONFOCUS")
		K7Gui_AddEvent(m_lFocusEvents, _Key, _Value);
	else if (_Key == "LISTSPACING")
		m_ItemSize = _Value.Val_int();
	else if (_Key == "EMPTYSLOTS")
		m_nEmptySlots = std::clamp(_Value.Val_int(), 0, 4096);
	else if (_Key == "MODE")
	{
		for (int i = 0; i < 6; i++)
			if (_Value == g_pModeNames[i])
			{
				m_Mode = i;
				return;
			}
		CMWnd_SimpleList::EvaluateKey(_pParam, _Key, _Value);
	}
	else
		CMWnd_SimpleList::EvaluateKey(_pParam, _Key, _Value);
}

// Calls CMWnd directly and then fills the list, so the rows exist as soon as the window does,
// provided that map data is available.
void CMWnd_GameList::OnCreate()
{
	CMWnd::OnCreate();
	Fill();
}

// Cuts the entries when the count shrinks but does not add any when it grows. Row indices can thus
// exceed m_lItems, and methods here compare against its length before reading an entry.
void CMWnd_GameList::SetNumItems(int _n)
{
	_n = std::max(0, _n);
	if (_n <= m_lItems.Len())
		m_lItems.SetLen(_n);
	CMWnd_SimpleList::SetNumItems(_n);
}

// The comparison respects case. FillProfiles uses it both to drop duplicates and to find the
// current profile.
int CMWnd_GameList::FindItem(const CStr& _Text)
{
	for (int i = 0; i < m_lItems.Len(); i++)
		if (m_lItems[i].m_Text.Compare(_Text) == 0)
			return i;
	return -1;
}

// Sets the count through the base class directly, since the array already has its new length.
void CMWnd_GameList::AddItem(const CListItem& _Item)
{
	m_lItems.Add(_Item);
	CMWnd_SimpleList::SetNumItems(m_lItems.Len());
}

CMapData* CMWnd_GameList::GetMapData() { return reinterpret_cast<CMapData*>(K7Gui_Query(this, GUIMSG_GETMAPDATA)); }

// A negative number adds nothing, and callers depend on it: with 3 slots and 5 saves they pass -2.
void CMWnd_GameList::AddEmptySlots(int _n)
{
	for (int i = 0; i < _n; i++)
		AddItem(EmptySlot());
}

void CMWnd_GameList::Fill()
{
	CMapData* pMapData = GetMapData();
	// Without map data the present rows stay as they are; the list is emptied only after this
	// test.
	if (!pMapData)
		return;
	// The cursor keeps its index across the fill (the emptied list would reset it), and
	// no focus event runs while the entries are rebuilt.
	const int Cursor = m_Cursor;
	// While this flag is set, RunEvent returns at once, so the count and cursor changes below
	// cannot trigger events on half-built entries.
	m_bFilling = true;
	SetNumItems(0);
	switch (m_Mode)
	{
	case MODE_SAVEGAMES:
	case MODE_LOADGAMES: FillSaves(pMapData); break;
	case MODE_PROFILES: FillProfiles(pMapData); break;
	case MODE_MAPS: FillMaps(pMapData); break;
	case MODE_CHARS: FillChars(pMapData); break;
	case MODE_DOWNLOADMAPS: FillDownloadMaps(pMapData); break;
	default: break;
	}
	// The profile list is left out because FillProfiles places the cursor on the current profile
	// itself. An old index beyond the new count is not restored.
	if (m_Mode != MODE_PROFILES && Cursor >= 0 && Cursor < m_nItems)
		m_Cursor = Cursor;
	m_bFilling = false;
}

void CMWnd_GameList::FillSaves(CMapData* _pMapData)
{
	CRegistry* pOptions = K7Gui_GetOptions();
	const CStr Profile = pOptions ? pOptions->GetValue("CURRENT_PROFILE", CStr()) : CStr();
	// Returning here leaves the list without even its empty slots.
	if (Profile.Len() == 0 || Profile.CompareNoCase("options") == 0)
		return;
	if (!IsSafeName(Profile))
	{
		ConsoleWrite(CStr("(CMWnd_GameList) Profile name refused: %s", Profile.Ansi().Str()));
		return;
	}
	TList_Vector<CListItem> lSaves = K7Gui_ScanSaves(_pMapData, Profile);
	const int nSaves = lSaves.Len();
	for (int i = 0; i < nSaves; i++)
		AddItem(lSaves[i]);
	// When saving, the full number of empty slots is offered in addition to the saves; when
	// loading, they only fill up the list. With 5 slots and 3 saves this makes 8 rows and 5 rows.
	if (m_Mode == MODE_SAVEGAMES)
		AddEmptySlots(m_nEmptySlots);
	else
		AddEmptySlots(m_nEmptySlots - nSaves);
}

void CMWnd_GameList::FillProfiles(CMapData* _pMapData)
{
	TList_Vector<CStr> lNames = K7Gui_ScanFolder(_pMapData, "SAVE", nullptr, true);
	std::vector<CStr> lSorted;
	for (int i = 0; i < lNames.Len(); i++)
		lSorted.push_back(lNames[i]);
	std::stable_sort(lSorted.begin(), lSorted.end(), [](const CStr& _a, const CStr& _b) { return _a.Compare(_b) < 0; });
	int nProfiles = 0;
	for (const CStr& Name : lSorted)
	{
		// The FindItem test drops a folder name that was already added.
		if (!IsSafeName(Name) || Name.CompareNoCase("options") == 0 || FindItem(Name) >= 0)
			continue;
		CListItem Item;
		Item.m_Key = Name.Unicode();
		Item.m_Text = Name;
		AddItem(Item);
		nProfiles++;
	}
	AddEmptySlots(m_nEmptySlots - nProfiles);
	CRegistry* pOptions = K7Gui_GetOptions();
	const CStr Current = pOptions ? pOptions->GetValue("CURRENT_PROFILE", CStr()).UpperCase() : CStr();
	// The folder listing shows an all-upper-case name with only its first letter in
	// upper case; that form stands for the upper-case folder.
	int iCurrent = (Current.Len() > 0) ? FindItem(Current) : -1;
	// For a current profile "JOHN" the first search looks for that spelling and this one for
	// "John". A folder written in any other mixture of case is not found, and the cursor is then
	// not set here.
	if (iCurrent < 0 && Current.Len() > 0)
		iCurrent = FindItem(Current.Left(1) + Current.DelLeft(1).LowerCase());
	if (iCurrent >= 0)
		m_Cursor = iCurrent;
}

void CMWnd_GameList::FillMaps(CMapData* _pMapData)
{
	TList_Vector<CStr> lNames = K7Gui_ScanFolder(_pMapData, "Worlds", ".XW", false);
	for (int i = 0; i < lNames.Len(); i++)
	{
		if (!IsSafeName(lNames[i]))
			continue;
		CListItem Item;
		// The key is the resolved path and the visible text is derived from it. WMSG_GETTEXT
		// answers with the text in this mode, that is, with the bare map name.
		Item.m_Key = _pMapData->ResolvePath(CStr("Worlds\\") + lNames[i]);
		Item.m_Text = BaseName(Item.m_Key);
		AddItem(Item);
	}
}

void CMWnd_GameList::FillChars(CMapData* _pMapData)
{
	const CStr Path = _pMapData->ResolvePath("Registry\\Templates\\TplCharacters_AI.xrg");
	if (Path.Len() == 0 || !CDiskUtil::FileExists(Path))
		return;
	spCRegistry spReg = new CRegistry_Dynamic;
	try
	{
		spReg->XRG_Read(Path, true);
	}
	catch (CCException& _Ex)
	{
		ConsoleWrite(CStr("(CMWnd_GameList) Could not read %s: %s", Path.Str(), _Ex.GetMessage()));
		return;
	}
	for (int i = 0; i < spReg->GetNumChildren(); i++)
	{
		CRegistry* pChild = spReg->GetChild(i);
		const CStr Name = pChild->GetThisName();
		const int iSep = Name.Find("_");
		// For "AI_Guard" the separator is at 2. The shown name is the "character" of the class
		// named by the entry, looked up in the same file, or "Guard" if that chain breaks
		// anywhere.
		if (iSep < 0 || Name.Left(iSep).CompareNoCase("AI") != 0)
			continue;
		CStr Character;
		if (const CRegistry* pClass = pChild->FindChild("classname"))
			if (const CRegistry* pTemplate = spReg->FindChild(pClass->GetThisValue().Ansi().Str()))
				if (const CRegistry* pChar = pTemplate->FindChild("character"))
					Character = pChar->GetThisValue();
		if (Character.Len() == 0)
			Character = Name.SubStrFrom(iSep + 1);
		CListItem Item;
		Item.m_Key = Name;
		Item.m_Text = Character;
		AddItem(Item);
	}
}

void CMWnd_GameList::FillDownloadMaps(CMapData* _pMapData)
{
	TList_Vector<SDownloadedMap> lMaps;
	TList_Vector<CStr> lNames = K7Gui_ScanFolder(_pMapData, "Survival", ".XW", false);
	const CStr Folder = _pMapData->ResolveFolder("Survival\\");
	for (int i = 0; i < lNames.Len(); i++)
	{
		if (!IsSafeName(lNames[i]))
			continue;
		SDownloadedMap Map;
		Map.m_Path = Folder + lNames[i];
		Map.m_bValid = 1;
		lMaps.Add(Map);
	}

	// These two arrays run in parallel: a container and its path are added together and share an
	// index.
	TList_Vector<TPtr<CTextureContainer_VirtualXTC>> lspKept;
	TList_Vector<CStr> lKeptPaths;
	const CStr NameKey = CStr("NAME_") + UpperLanguage();
	for (int i = 0; i < lMaps.Len(); i++)
	{
		CListItem Item;
		Item.m_Key = lMaps[i].m_Path;
		Item.m_Text = BaseName(Item.m_Key);
		const CStr Base = FolderOf(Item.m_Key) + BaseName(Item.m_Key);
		const CStr Desc = Base + ".xrg";
		if (CDiskUtil::FileExists(Desc))
		{
			// If the description is refused or unreadable, the base name stays as the text. If it
			// is read but lacks the name for this language, the text becomes empty.
			if (spCRegistry spReg = ReadDescription(Desc))
				if (const CRegistry* pNode = spReg->FindChild("DESCRIPTION"))
					Item.m_Text = pNode->GetValue(NameKey.Str(), CStr());
		}

		// One thumbnail container per map, kept from an earlier fill when it is there.
		const CStr Thumb = Base + ".xtc";
		// Reusing a container avoids creating it again from the same file on every fill. Paths are
		// compared without regard to case.
		int iOld = -1;
		for (int t = 0; t < m_lThumbnailPaths.Len() && iOld < 0; t++)
			if (m_lThumbnailPaths[t].CompareNoCase(Thumb) == 0)
				iOld = t;
		if (iOld >= 0)
		{
			lspKept.Add(m_lspThumbnails[iOld]);
			lKeptPaths.Add(Thumb);
		}
		else if (CDiskUtil::FileExists(Thumb))
		{
			TPtr<CTextureContainer_VirtualXTC> spTC = new CTextureContainer_VirtualXTC;
			if (!spTC)
				ThrowError("ScanTextureContainers", "Out of memory.");
			try
			{
				// Create comes before both additions, so a container that fails with a library
				// exception is in neither array and the map is listed without it.
				spTC->Create(Thumb, 4);
				lspKept.Add(spTC);
				lKeptPaths.Add(Thumb);
			}
			catch (CCException& _Ex)
			{
				ConsoleWrite(CStr("(CMWnd_GameList) Thumbnails not read: %s (%s)", Thumb.Str(), _Ex.GetMessage()));
			}
		}
		AddItem(Item);
	}
	// Replacing the arrays at the end drops this list's references to containers of maps that are
	// no longer in the folder. Until then the old arrays are needed for the search above.
	m_lspThumbnails = lspKept;
	m_lThumbnailPaths = lKeptPaths;
	AddEmptySlots(m_nEmptySlots - lMaps.Len());
}

CStr CMWnd_GameList::CurrentText()
{
	const int i = GetCursor();
	return (i >= 0 && i < m_lItems.Len()) ? m_lItems[i].m_Text : CStr();
}

// The flag is saved and restored, so a nested call leaves the outer one's setting in force.
// RunEvent reads it to suppress sound events.
void CMWnd_GameList::RunFocusEvents(bool _bSilent)
{
	const bool bWas = m_bSilent;
	m_bSilent = _bSilent;
	RunEvents(m_lFocusEvents);
	m_bSilent = bWas;
}

mint CMWnd_GameList::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == WMSG_PRESSED && _pMsg->GetText0() && CStr(_pMsg->GetText0()) == "Open" && _pMsg->m_Param1 == 0)
	{
		Fill();
		// Opening the menu runs the focus events without sound so that dependent windows show the
		// current entry; WMSG_UPDATE runs them with sound.
		RunFocusEvents(true);
		return 1;
	}
	if (_pMsg->m_Msg == WMSG_UPDATE)
	{
		Fill();
		RunFocusEvents(false);
		return 1;
	}
	if (_pMsg->m_Msg == WMSG_GETTEXT)
	{
		const int i = GetCursor();
		// An empty slot counts as no selection: the buffer gets an empty text and the result is 0,
		// where a real entry gives 1.
		if (i >= 0 && i < m_lItems.Len() && m_lItems[i].m_Text != g_pEmpty)
		{
			const CListItem& Item = m_lItems[i];
			WriteTextAnswer(_pMsg, _pData, (m_Mode == MODE_CHARS || m_Mode == MODE_DOWNLOADMAPS) ? Item.m_Key : Item.m_Text);
			return 1;
		}
		WriteTextAnswer(_pMsg, _pData, CStr());
		return 0;
	}
	if (_pMsg->m_Msg == GUIMSG_CANUSESELECTION)
	{
		// These flags come from the last save described, so the answer depends on a focus event
		// having shown the save in a text window first. A failed or empty save cannot be used.
		if ((m_Mode == MODE_SAVEGAMES || m_Mode == MODE_LOADGAMES) && (m_bLoadFailed || m_bEmptySave))
			return 0;
		const int i = GetCursor();
		if (m_Mode == MODE_DOWNLOADMAPS && i >= 0 && i < m_lItems.Len() && m_lItems[i].m_Key.Len() == 0)
			return 0;
		return 1;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

void CMWnd_GameList::RunEvent(int _Type, CStr _Command)
{
	// This test stands before all event types, so SETINFO is suppressed during a fill too.
	if (m_bFilling)
		return;
	if (_Type == K7BUTTONEVENT_SETINFO)
		SetInfo(_Command);
	else if (_Type == WBUTTONEVENT_SOUND && m_bSilent)
		return;
	else
		CMWnd_SimpleList::RunEvent(_Type, _Command);
}

// The command starts with the ID of the window to update. A text window gets a description of the
// current entry, a bitmap gets an image name, and any other kind is left alone.
void CMWnd_GameList::SetInfo(const CStr& _Command)
{
	CStr Rest = _Command;
	const CStr ID = Rest.GetStrSep(",");
	CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
	CMWnd* pWnd = pRoot->FindItem(ID);
	if (!pWnd)
		return;
	const int i = GetCursor();
	const bool bValid = i >= 0 && i < m_lItems.Len();
	if (CMWnd_Text* pText = dynamic_cast<CMWnd_Text*>(pWnd))
	{
		CStr Info = CurrentText();
		const bool bReal = Info.Len() > 0 && Info != g_pEmpty;
		if (m_Mode == MODE_SAVEGAMES || m_Mode == MODE_LOADGAMES)
		{
			if (bReal)
			{
				// The save is read from disk and decoded again whenever this event runs. Besides
				// returning the text, DescribeSaveGame updates the flags for
				// GUIMSG_CANUSESELECTION.
				spCRegistry spSave = LoadSaveGame();
				Info = DescribeSaveGame(spSave);
			}
			else
				Info = CStr();
		}
		else if (m_Mode == MODE_DOWNLOADMAPS)
		{
			if (!bReal || !bValid)
				Info = CStr();
			else if (m_lItems[i].m_Key.Len() == 0)
				Info = "\xA7LSTD_UNABLETOLOADCONTENT";
			else
			{
				const CStr& Key = m_lItems[i].m_Key;
				const CStr Desc = FolderOf(Key) + BaseName(Key) + ".xrg";
				if (CDiskUtil::FileExists(Desc))
					if (spCRegistry spReg = ReadDescription(Desc))
						if (const CRegistry* pNode = spReg->FindChild("DESCRIPTION"))
							Info = pNode->GetValue((CStr("DESC_") + UpperLanguage()).Str(), CStr());
			}
		}
		pText->SetText(Info);
		return;
	}
	if (CMBitmap* pImage = dynamic_cast<CMBitmap*>(pWnd))
	{
		CStr Image;
		// Only a real downloaded map has an image: "map1.xw" gives "cd_map1". In other cases an
		// empty name is sent, so the image of the previous entry does not remain.
		if (m_Mode == MODE_DOWNLOADMAPS && bValid && m_lItems[i].m_Key.Len() > 0 && m_lItems[i].m_Text.Len() > 0 &&
			m_lItems[i].m_Text != g_pEmpty)
			Image = CStr("cd_") + BaseName(m_lItems[i].m_Key);
		// The message carries a bare character pointer, so the converted string needs its own
		// variable that lives until OnMessage has returned.
		const CStr Name = Image.Ansi();
		CMWnd_Message Msg(WMSG_IMAGESLIDES, mint(0), mint(Name.Str() ? Name.Str() : ""), 0);
		pImage->OnMessage(&Msg);
	}
}

// Has three outcomes: an empty registry if no entry is current, the contents of the save, or a
// registry with FILESTATUS 1 if anything fails. The result is never null, so callers test
// FILESTATUS.
spCRegistry CMWnd_GameList::LoadSaveGame()
{
	spCRegistry spReg = new CRegistry_Dynamic;
	const int i = GetCursor();
	const CStr Key = (i >= 0 && i < m_lItems.Len()) ? m_lItems[i].m_Key.Ansi() : CStr();
	if (Key.Len() == 0)
		return spReg;
	try
	{
		// The key is the profile and the file name; both must be plain names.
		CStr Rest = Key;
		// GetStrSep removes the profile and leaves the file name in Rest. A further backslash
		// would remain in Rest and be refused by IsSafeName.
		const CStr Profile = Rest.GetStrSep("\\");
		CMapData* pMapData = GetMapData();
		// The exceptions only serve to leave the block; all of them end at the common FILESTATUS
		// exit below.
		if (!pMapData || !IsSafeName(Profile) || !IsSafeName(Rest))
			throw std::runtime_error("refused");
		const CStr Path = pMapData->ResolvePath(CStr("Save\\") + Profile + "\\" + Rest);
		if (Path.Len() == 0 || !CDiskUtil::FileExists(Path))
			throw std::runtime_error("missing");
		TList_Vector<uint8> lFile;
		{
			CCFile File;
			File.Open(Path, FILEMODE_READ | FILEMODE_BINARY);
			const int64 Len = File.Length();
			// The length is checked before it is narrowed to int and used for the allocation. Four
			// bytes are the least, because the checksum alone takes that many.
			if (Len < 4 || Len > MAXSAVESIZE)
				throw std::runtime_error("size");
			lFile.SetLen(int(Len));
			File.Read(lFile.GetBasePtr(), uint32(Len));
			File.Close();
		}
		return ReadSaveBytes(lFile);
	}
	catch (CCException&)
	{
	}
	catch (std::exception&)
	{
	}
	spReg = new CRegistry_Dynamic;
	spReg->SetKeyi("FILESTATUS", 1);
	return spReg;
}

spCRegistry CMWnd_GameList::ReadSaveBytes(const TList_Vector<uint8>& _lFile)
{
	try
	{
		TList_Vector<uint8> lPayload;
		// The size limit is repeated here because this method can also be given bytes that did not
		// come through LoadSaveGame. A checksum mismatch and a reading error both give FILESTATUS
		// 1.
		if (_lFile.Len() <= MAXSAVESIZE && DecodeSave(_lFile, lPayload))
		{
			spCRegistry spRead = new CRegistry_Dynamic;
			CCFile Mem;
			Mem.Open(lPayload, FILEMODE_READ | FILEMODE_BINARY);
			spRead->Read(&Mem);
			return spRead;
		}
	}
	catch (CCException&)
	{
	}
	catch (std::exception&)
	{
	}
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->SetKeyi("FILESTATUS", 1);
	return spReg;
}

CStr CMWnd_GameList::DescribeSaveGame(CRegistry* _pSave)
{
	// Both flags are cleared first, so they describe this save alone and not the one shown before
	// it.
	m_bLoadFailed = false;
	m_bEmptySave = false;
	if (!_pSave || _pSave->GetValuei("FILESTATUS", 0) == 1)
	{
		m_bLoadFailed = true;
		return CStr("\xA7LMSG_GAMELOADFAILED");
	}
	const int i = GetCursor();
	CStr Key = (i >= 0 && i < m_lItems.Len()) ? m_lItems[i].m_Key : CStr();
	const CStr Profile = Key.GetStrSep("\\");
	// The level name is looked up by a key built from the save: a LEVEL of "abc" asks for
	// abc_NAME.
	const CStr Level = Localize_Str(CStr("\xA7L") + _pSave->GetValue("LEVEL", CStr()) + "_NAME");
	static const char* const s_lDifficulties[] = {
		"\xA7LMENU_EASYLEVEL", "\xA7LMENU_MEDIUMLEVEL", "\xA7LMENU_HARDLEVEL", "\xA7LMENU_IMPOSSIBLELEVEL"};
	const int Difficulty = _pSave->GetValuei("GAME_DIFFICULTY", 0);
	// Values outside 0 to 3 give an empty difficulty text, which also keeps the index inside the
	// table.
	const CStr DifficultyText = (Difficulty >= 0 && Difficulty < 4) ? Localize_Str(CStr(s_lDifficulties[Difficulty])) : CStr();
	const CRegistry* pChar = _pSave->FindChild("CHAR");
	// A save without CHAR or with a Health of 0 is reported as empty. This also covers the empty
	// registry that LoadSaveGame returns without a current entry.
	const int Health = pChar ? pChar->GetValuei("Health", 0) : 0;
	if (Health == 0)
	{
		m_bEmptySave = true;
		return CStr("\xA7LMSG_EMPTYSAVEGAME");
	}
	return Localize_Str(CStr("\xA7LSAVE_PROFILE")) + Profile + "||" + Localize_Str(CStr("\xA7LSAVE_LEVEL")) + Level + "||" +
		   Localize_Str(CStr("\xA7LSAVE_DIFFICULTY")) + DifficultyText + "|" + Localize_Str(CStr("\xA7LSAVE_HEALTH")) +
		   CStr("%d", Health) + "|" + Localize_Str(CStr("\xA7LSAVE_TIME")) + _pSave->GetValue("DATE", CStr()) + ", " +
		   _pSave->GetValue("TIME", CStr());
}

void CMWnd_GameList::PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i)
{
	CRC_Font* pFont = GetFont("QUENDAL");
	if (!pFont || _i < 0 || _i >= m_lItems.Len())
		return;
	const CStr Text = (m_TextSize != 0) ? CStr("\xA7Z%d", m_TextSize) + m_lItems[_i].m_Text : m_lItems[_i].m_Text;
	const CPixel32 Color =
		GetPulsingColor(m_TextAlpha, m_TextPulse, (m_TextPulse > 0.0f) ? _i : 0, false, m_TextColor);
	// The text starts at 0, 0; from _Rect only the width and height are used.
	MWnd_DrawText(_pUtil, _Clip, pFont, Text, 0, 0, m_TextStyle, Color, m_TextHighlightColor, m_TextShadowColor,
		_Rect.GetWidth(), _Rect.GetHeight());
}

void CMWnd_GameList::PaintCursor(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i)
{
	if (m_Status & WSTATUS_FOCUS)
		CMWnd_SimpleList::PaintCursor(_pUtil, _Clip, _Rect, _i);
}

// -------------------------------------------------------------------------------------
// CMWnd_CharList
// -------------------------------------------------------------------------------------
bool MWnd_K7RunConsoleCommand(const CStr& _Line) { return K7Gui_Execute(_Line); }

CMWnd_CharList::CMWnd_CharList()
{
	m_ItemSize = 150;
	m_TextSize = 14;
	// The list runs sideways: horizontal scrolling replaces vertical scrolling, and the item size
	// of 150 is the step from one portrait to the next along the row.
	m_ClientStyle = (m_ClientStyle | WSTYLE_CLIENT_SCROLLX) & ~WSTYLE_CLIENT_SCROLLY;
	m_bVertical = false;
}

// Cuts the first 7 characters, the length of "Player_": "Player_Foo" gives "GUI_Foo". A name of 7
// characters or fewer gives just "GUI_".
CStr CMWnd_CharList::PortraitName(const CStr& _Name)
{
	return CStr("GUI_") + ((_Name.Len() > 7) ? _Name.SubStrFrom(7) : CStr());
}

// Swings between 128 and 256 about once per second; the upper end is held at 255 so that it fits
// one colour channel.
int CMWnd_CharList::SelectionGrey(fp64 _t)
{
	return std::min(255, int(std::sin(6.0 * _t) * 64.0 + 192.0));
}

void CMWnd_CharList::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key.Left(6) == "ONFAIL")
		MWnd_AddEvent(m_lFailEvents, _Key, _Value);
	else if (_Key.Left(8) == "ONSELECT")
		K7Gui_AddEvent(m_lSelectEvents, _Key, _Value);
	else if (_Key.Left(7) == "ONFOCUS")
		K7Gui_AddEvent(m_lFocusEvents, _Key, _Value);
	else if (_Key == "LISTSPACING")
		m_ItemSize = _Value.Val_int();
	else if (_Key == "IMAGEOFFSET")
	{
		CStr Rest = _Value;
		// "10,20" sets X to 10 and Y to 20, since GetStrSep takes the first number out of the
		// text.
		m_ImageOffsetX = Rest.GetStrSep(",").Val_int();
		m_ImageOffsetY = Rest.Val_int();
	}
	else if (_Key == "CHARS")
		m_Chars = _Value;
	else if (_Key == "SYNCSELECT")
		m_SyncSelect = _Value;
	else if (_Key == "LOCKED_IMAGE")
		m_LockedImage = _Value;
	else
		CMWnd_SimpleList::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_CharList::OnCreate()
{
	CMWnd::OnCreate();
	Fill();
}

void CMWnd_CharList::SetNumItems(int _n)
{
	_n = std::max(0, _n);
	if (_n <= m_lItems.Len())
		m_lItems.SetLen(_n);
	CMWnd_SimpleList::SetNumItems(_n);
}

void CMWnd_CharList::AddItem(const CListItem& _Item)
{
	m_lItems.Add(_Item);
	CMWnd_SimpleList::SetNumItems(m_lItems.Len());
}

// Map data is only asked for as a sign that the list can be filled; the answer itself is not used.
// Without it the old rows stay.
void CMWnd_CharList::Fill()
{
	if (!K7Gui_Query(this, GUIMSG_GETMAPDATA))
		return;
	const bool bAll = K7Gui_Query(this, GUIMSG_ISUNLOCKED) != 0;
	const int Cursor = m_Cursor;
	SetNumItems(0);
	CStr Rest = m_Chars;
	while (Rest.Len() > 0)
	{
		const CStr Name = Rest.GetStrSep(",");
		CListItem Item;
		Item.m_Key = Name;
		// The row text is the name of the image to draw. A locked character carries m_LockedImage,
		// and SelectItem recognises it by that value.
		Item.m_Text = bAll ? PortraitName(Name) : m_LockedImage;
		AddItem(Item);
	}
	if (CRegistry* pOptions = K7Gui_GetOptions())
	{
		// Characters named in UNLOCKED get their portrait in place of the locked image. The names
		// must match the CHARS entries exactly, including case.
		CStr Unlocked = pOptions->GetValue("UNLOCKED", CStr());
		while (Unlocked.Len() > 0)
		{
			const CStr Name = Unlocked.GetStrSep(",");
			for (int i = 0; i < m_lItems.Len(); i++)
				if (m_lItems[i].m_Key.Compare(Name) == 0)
					m_lItems[i].m_Text = PortraitName(Name);
		}
	}
	if (Cursor >= 0 && Cursor < m_nItems)
		m_Cursor = Cursor;
}

mint CMWnd_CharList::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == WMSG_PRESSED && _pMsg->GetText0() && CStr(_pMsg->GetText0()) == "Open" && _pMsg->m_Param1 == 0)
	{
		Fill();
		return 1;
	}
	if (_pMsg->m_Msg == WMSG_UPDATE)
	{
		Fill();
		RunEvents(m_lFocusEvents);
		return 1;
	}
	if (_pMsg->m_Msg == WMSG_GETTEXT)
	{
		const int i = m_Cursor;
		// The answer is the character's key, never the image name held in the text. The return
		// value is 0 with or without an entry, so a caller has to look at the buffer.
		WriteTextAnswer(_pMsg, _pData, (i >= 0 && i < m_lItems.Len()) ? m_lItems[i].m_Key : CStr());
		return 0;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

void CMWnd_CharList::DeselectSynchronised()
{
	if (!m_pWndRoot)
		return;
	CStr Rest = m_SyncSelect;
	while (Rest.Len() > 0)
	{
		const CStr ID = Rest.GetStrSep(",");
		CMWnd* pWnd = m_pWndRoot->FindItem(ID);
		// The list may name itself in SYNCSELECT, so one identical value can serve all lists of a
		// group.
		if (pWnd == this)
			continue;
		// The more specific type is tested first: a CMWnd_CharList is also a CMWnd_SimpleList, but
		// needs DeselectAll to reset its m_bSynchronised as well.
		if (CMWnd_CharList* pChars = dynamic_cast<CMWnd_CharList*>(pWnd))
			pChars->DeselectAll();
		else if (CMWnd_SimpleList* pList = dynamic_cast<CMWnd_SimpleList*>(pWnd))
			pList->ClearSelection();
	}
}

// Clears the selection bit of the states directly and lets the list take over again through
// ClampCursor the next time it has the focus.
void CMWnd_CharList::DeselectAll()
{
	m_bSynchronised = false;
	for (int i = 0; i < m_lItemStates.Len(); i++)
		m_lItemStates[i] &= ~1;
}

// A locked or invalid row runs the fail events in place of the selection. In both cases the other
// lists of the group are cleared if this one has not yet taken over.
void CMWnd_CharList::SelectItem(int _i)
{
	if (_i >= 0 && _i < m_lItems.Len() && m_lItems[_i].m_Text != m_LockedImage)
		CMWnd_SimpleList::SelectItem(_i);
	else
		RunEvents(m_lFailEvents);
	if (!m_bSynchronised && m_pWndRoot)
		DeselectSynchronised();
}

void CMWnd_CharList::ClampCursor()
{
	// Runs once when the focused list takes over from its group: the cursor goes to the first
	// portrait and the others lose their selection. The flag then keeps later calls from resetting
	// the cursor.
	if (!m_bSynchronised && (m_Status & WSTATUS_FOCUS) && m_pWndRoot)
	{
		m_Cursor = 0;
		DeselectSynchronised();
		m_bSynchronised = true;
	}
	CMWnd_SimpleList::ClampCursor();
}

void CMWnd_CharList::RunEvent(int _Type, CStr _Command)
{
	if (_Type == WBUTTONEVENT_MSG)
	{
		CStr Rest = _Command;
		// The command has the form ANIMACTION,window,text. Other messages end here and do not
		// reach the base class. Without a window ID the message goes to the root.
		if (Rest.GetStrSep(",") != "ANIMACTION")
			return;
		CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
		CMWnd* pTarget = pRoot;
		if (Rest.Len() > 0)
		{
			pTarget = pRoot->FindItem(Rest.GetStrSep(","));
			if (!pTarget)
				return;
		}
		// The message holds only a pointer, so Text must exist until the handler returns. If no
		// text follows the window ID, 0 is passed and not a pointer to an empty string.
		const CStr Text = Rest.Ansi();
		CMWnd_Message Msg(GUIMSG_ANIMACTION, mint(0), Rest.Len() > 0 ? mint(Text.Str()) : mint(0), 0);
		TPtr<CMWnd> spTarget = pTarget;
		pTarget->OnMessage(&Msg, nullptr);
		return;
	}
	if (_Type == K7BUTTONEVENT_REG)
	{
		// The value is everything after the second comma: "OPTION_REG,KEY,a,b" stores "a,b" under
		// KEY. An unknown registry name, an empty key or an empty value writes nothing.
		CStr Rest = _Command;
		const CStr RegName = Rest.GetStrSep(",");
		const CStr Key = Rest.GetStrSep(",").Ansi();
		CRegistry* pReg = nullptr;
		if (RegName == "ENV_REG")
			pReg = K7Gui_GetEnvironment();
		else if (RegName == "OPTION_REG")
			pReg = K7Gui_GetOptions();
		else if (RegName == "USER_REG")
			pReg = K7Gui_QueryRegistry(this, GUIMSG_GETUSERREG);
		else if (RegName == "GAME_REG")
			pReg = K7Gui_QueryRegistry(this, GUIMSG_GETGAMEREG);
		if (pReg && Key.Len() > 0 && Rest.Len() > 0)
			pReg->SetKey(Key.Str(), Rest);
		return;
	}
	if (_Type == K7BUTTONEVENT_SETINFO)
		return;
	CMWnd_SimpleList::RunEvent(_Type, _Command);
}

void CMWnd_CharList::PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&, int _i)
{
	if (!GetFont("QUENDAL") || _i < 0 || _i >= m_lItems.Len() || m_lItems[_i].m_Text.Len() == 0)
		return;
	// The bright colour needs both the cursor and m_bSynchronised, so within a group a list that
	// was deselected shows all its portraits dark.
	const CPixel32 Color((_i == m_Cursor && m_bSynchronised) ? 0xFFDDDDDDu : 0xFF666666u);
	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs(pRC);
	// The texture has to be set before its width and height are asked for below, since the
	// rectangle is built from the current texture.
	_pUtil->SetTexture(m_lItems[_i].m_Text.Ansi().Str());
	_pUtil->SetTextureScale(1.0f, 1.0f);
	const CPnt At(m_ImageOffsetX, m_ImageOffsetY);
	_pUtil->SetTextureOrigin(_Clip, At);
	_pUtil->Rect(_Clip, TextureRect(At, _pUtil->GetTextureWidth(), _pUtil->GetTextureHeight()), Color);
	_pUtil->SetTexture(0);
}

void CMWnd_CharList::PaintCursor(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&, int)
{
	if (!(m_Status & WSTATUS_FOCUS) || m_SelectImage.Len() == 0)
		return;
	const uint32 g = uint32(std::clamp(SelectionGrey(MRTC_GetTime()), 0, 255));
	// Multiplying by 0x010101 copies the grey into all three channels: 0x80 gives 0x808080. The
	// clamp to 255 prevents a carry into the next channel.
	CPixel32 Color(0xFF000000u + g * 0x010101u);
	// A fade of -1 stands for none, and the colour is then used unchanged.
	if (_pUtil->GetAlphaFade() != -1.0f)
		Color = Color * _pUtil->GetAlphaFade();
	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs(pRC);
	_pUtil->SetTexture(m_SelectImage.Str());
	_pUtil->SetTextureScale(1.0f, 1.0f);
	const CPnt At(m_ImageOffsetX, m_ImageOffsetY);
	_pUtil->SetTextureOrigin(_Clip, At);
	_pUtil->Rect(_Clip, TextureRect(At, _pUtil->GetTextureWidth(), _pUtil->GetTextureHeight()), Color);
	_pUtil->SetTexture(0);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7Text_ProfileName
// -------------------------------------------------------------------------------------
void CMWnd_K7Text_ProfileName::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "MAXCHARS")
		m_MaxChars = std::max(0, _Value.Val_int());
	else
		CMWnd_K7Text::EvaluateKey(_pParam, _Key, _Value);
}

mint CMWnd_K7Text_ProfileName::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg))
	{
		// Marks the text as a suggestion that the first SetText replaces.
		m_bFirstInput = false;
		CMapData* pMapData = reinterpret_cast<CMapData*>(K7Gui_Query(this, GUIMSG_GETMAPDATA));
		if (!pMapData)
			return 0;
		TList_Vector<CStr> lNames = K7Gui_ScanFolder(pMapData, "SAVE", nullptr, true);
		std::vector<CStr> lSorted;
		for (int i = 0; i < lNames.Len(); i++)
			lSorted.push_back(lNames[i]);
		std::stable_sort(lSorted.begin(), lSorted.end(), [](const CStr& _a, const CStr& _b) { return _a.Compare(_b) < 0; });
		m_lExisting.Clear();
		int Counter = 0;
		const CStr Text = m_Text;
		for (const CStr& Name : lSorted)
		{
			m_lExisting.Add(Name);
			// Finds the highest number in use behind the suggested text and takes the next one:
			// with "Player0" and "Player3" on disk, "Player" becomes "Player4". The order of the
			// names does not matter.
			if (Name.Len() > Text.Len() && Name.Left(Text.Len()).CompareNoCase(Text) == 0)
			{
				const int n = Name.SubStrFrom(Text.Len()).Val_int();
				// The upper bound keeps n + 1 from overflowing an int.
				if (n >= Counter && n < 0x7FFFFFFF)
					Counter = n + 1;
			}
		}
		m_Text = Text + CStr("%d", Counter);
		return 1;
	}
	if (_pMsg->m_Msg == WMSG_GETTEXT)
	{
		m_Answer = m_Text;
		// A name that is already taken, ignoring case, is answered with the FAIL marker in front.
		// CMWnd_K7Button_NewGame looks for exactly this marker and shows the name in its dialog.
		for (int i = 0; i < m_lExisting.Len(); i++)
			if (m_lExisting[i].CompareNoCase(m_Text) == 0)
			{
				m_Answer = CStr("\xA7" "FAIL\xA7") + m_Text;
				break;
			}
		WriteTextAnswer(_pMsg, _pData, m_Answer);
		return 1;
	}
	return CMWnd_K7Text::OnMessage(_pMsg, _pData);
}

void CMWnd_K7Text_ProfileName::SetText(CStr _Text)
{
	CStr Text;
	if (m_bFirstInput)
		Text = _Text;
	else if (_Text.Len() > m_Text.Len())
		Text = _Text.SubStrFrom(m_Text.Len());
	m_bFirstInput = true;
	Text = Text.Ansi();
	// The cut is made before the trimming, so leading blanks count towards the limit.
	if (Text.Len() > m_MaxChars)
		Text = Text.Left(m_MaxChars);
	std::string s(Text.Str() ? Text.Str() : "");
	const auto IsSpace = [](char c) { return c == 8 || c == 9 || c == 10 || c == 13 || c == 32; };
	// Blanks at the ends go before the replacement below, which would otherwise turn them into
	// underscores: " my name " becomes "my_name".
	while (!s.empty() && IsSpace(s.front()))
		s.erase(s.begin());
	while (!s.empty() && IsSpace(s.back()))
		s.pop_back();
	for (char& c : s)
		if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
			c = '_';
	m_Text = CStr(s.c_str());
}

// -------------------------------------------------------------------------------------
// The game-start buttons
// -------------------------------------------------------------------------------------
void CMWnd_K7StartButton::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key.Left(6) == "ONFAIL")
		MWnd_AddEvent(m_lFailEvents, _Key, _Value);
	else
		CMWnd_K7Button::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7StartButton::RunFailEvents()
{
	// The loop works on a copy, so an event that changes m_lFailEvents does not disturb it. An
	// event whose text tokens cannot be resolved is skipped.
	const TList_Vector<CButtonEvent> lEvents = m_lFailEvents;
	for (int i = 0; i < lEvents.Len(); i++)
	{
		CStr Command = lEvents[i].m_Command;
		// The 0 says that the event does not come from a press.
		if (ResolveTextTokens(Command, lEvents[i].m_Type))
			CMWnd_K7Button::ExecuteEvent(lEvents[i].m_Type, Command, 0);
	}
}

void CMWnd_K7Button_NewGame::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key.Left(5) == "INPUT")
		m_Input = _Value;
	else if (_Key.Left(10) == "FAILDIALOG")
		m_FailDialog = _Value;
	else if (_Key.Left(9) == "FAILSOUND")
		m_FailSound = _Value;
	else
		CMWnd_K7Button::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7Button_NewGame::ExecuteEvent(int _Type, CStr _Command, int _bFromPress)
{
	CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
	// The name is checked only for an event from a press, with both INPUT and FAILDIALOG set and
	// the input window found. Otherwise the event runs unchecked.
	CMWnd* pInput = (_bFromPress && m_Input.Len() > 0 && m_FailDialog.Len() > 0) ? pRoot->FindItem(m_Input) : nullptr;
	if (!pInput)
	{
		CMWnd_K7Button::ExecuteEvent(_Type, _Command, _bFromPress);
		return;
	}
	// This runs for each event executed from a press, so with several press events the name is
	// asked for and judged separately each time.
	const CStr Text = MWnd_AskText(pInput, _Command.IsUnicode());
	const CStr Fail("\xA7" "FAIL\xA7");
	if (Text.Len() >= Fail.Len() && Text.Left(Fail.Len()).Ansi() == Fail)
	{
		K7Gui_IssueQuoted("cg_playsound ", {m_FailSound.Ansi()});
		// The dialog receives its name and, after a comma, the taken profile name without the
		// marker.
		if (CMWnd_Dialog* pDialog = pRoot->GetDialog())
			pDialog->OpenDialog(m_FailDialog + "," + Text.SubStrFrom(Fail.Len()), this, nullptr);
		return;
	}
	// An empty name only plays the sound; no dialog opens and the event is not run.
	if (Text.Len() == 0)
	{
		K7Gui_IssueQuoted("cg_playsound ", {m_FailSound.Ansi()});
		return;
	}
	CMWnd_K7Button::ExecuteEvent(_Type, _Command, _bFromPress);
}

mint CMWnd_K7Button_LoadGameMenu::OnPress(const CMWnd_Message* _pMsg)
{
	// The folders are counted at each press, so a profile made or removed since the menu opened is
	// taken into account. "options" and refused names do not count, as in FillProfiles.
	CMapData* pMapData = reinterpret_cast<CMapData*>(K7Gui_Query(this, GUIMSG_GETMAPDATA));
	int nProfiles = 0;
	if (pMapData)
	{
		TList_Vector<CStr> lNames = K7Gui_ScanFolder(pMapData, "SAVE", nullptr, true);
		for (int i = 0; i < lNames.Len(); i++)
			if (CMWnd_GameList::IsSafeName(lNames[i]) && lNames[i].CompareNoCase("options") != 0)
				nProfiles++;
	}
	if (nProfiles > 0)
		return CMWnd_Button::OnPress(_pMsg);
	RunFailEvents();
	return 0;
}

void CMWnd_K7Button_LoadGame::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	TList_Vector<CButtonEvent> lEvent;
	if (_Key.Left(14) == "ONPRESS_INGAME")
	{
		MWnd_AddEvent(lEvent, _Key, _Value);
		// The event is kept apart here and joins the press events only when the screen is
		// initialised, when it is known whether a game is running.
		m_InGameEvent = lEvent[0];
		m_InGameEvent.m_Order = 0;
	}
	else if (_Key.Left(15) == "ONPRESS_OUTGAME")
	{
		MWnd_AddEvent(lEvent, _Key, _Value);
		m_OutGameEvent = lEvent[0];
		m_OutGameEvent.m_Order = 0;
	}
	else if (_Key == "LIST")
		m_List = _Value;
	else
		CMWnd_K7StartButton::EvaluateKey(_pParam, _Key, _Value);
}

mint CMWnd_K7Button_LoadGame::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg) && m_pWndRoot)
	{
		const CButtonEvent Event = (K7Gui_Query(this, GUIMSG_ISINGAME) == 1) ? m_InGameEvent : m_OutGameEvent;
		// One game-state event: a reopened screen replaces it.
		if (m_iStateEvent >= 0 && m_iStateEvent < m_lPressEvents.Len())
			m_lPressEvents[m_iStateEvent] = Event;
		else
		{
			m_iStateEvent = m_lPressEvents.Len();
			m_lPressEvents.Add(Event);
		}
	}
	return CMWnd_K7Button::OnMessage(_pMsg, _pData);
}

mint CMWnd_K7Button_LoadGame::OnPress(const CMWnd_Message* _pMsg)
{
	CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
	// Without a LIST, or if its window is not found, the button counts as unusable and runs its
	// fail events.
	CMWnd* pList = (m_List.Len() > 0) ? pRoot->FindItem(m_List) : nullptr;
	bool bUsable = false;
	if (pList)
	{
		CMWnd_Message Msg(GUIMSG_CANUSESELECTION);
		bUsable = pList->OnMessage(&Msg, nullptr) != 0;
	}
	// This is a trial run on copies of the commands: if one of them cannot be resolved, none is
	// executed. The stored commands keep their tokens for the real press.
	for (int i = 0; bUsable && i < m_lPressEvents.Len(); i++)
	{
		CStr Command = m_lPressEvents[i].m_Command;
		bUsable = ResolveTextTokens(Command, m_lPressEvents[i].m_Type);
	}
	if (!bUsable)
	{
		RunFailEvents();
		return 0;
	}
	return CMWnd_Button::OnPress(_pMsg);
}

mint CMWnd_K7Button_Resume::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg))
	{
		// Both members are cleared first, because the screen can be opened again with another
		// profile or another game.
		m_Command = CStr();
		m_SaveName = CStr();
		CRegistry* pGame = m_pWndRoot ? K7Gui_QueryRegistry(this, GUIMSG_GETGAMEREG) : nullptr;
		// With difficulty 4 the button offers nothing: it leaves the tab order, turns inactive and
		// keeps an empty command.
		if (pGame && pGame->GetValuei("GAME_DIFFICULTY", 0) == 4)
		{
			m_Style = (m_Style & ~WSTYLE_TABSTOP) | WSTYLE_HIDDENFOCUS;
			m_Status |= WSTATUS_INACTIVE;
			return CMWnd_K7Button::OnMessage(_pMsg, _pData);
		}
		// This is the fallback if no usable save is found for the profile.
		m_Command = "restartlevel 0";
		CRegistry* pOptions = K7Gui_GetOptions();
		const CStr Profile = pOptions ? pOptions->GetValue("CURRENT_PROFILE", CStr()) : CStr();
		CMapData* pMapData = reinterpret_cast<CMapData*>(K7Gui_Query(this, GUIMSG_GETMAPDATA));
		if (Profile.Len() > 0 && pMapData)
		{
			// The saves as the game list shows them: "Profile.xrg" is no save, and a name
			// that cannot stand in a console line is not offered.
			TList_Vector<CListItem> lSaves = K7Gui_ScanSaves(pMapData, Profile);
			// The saves arrive newest first, so the first name that can be quoted is the most
			// recent one on offer.
			for (int i = 0; i < lSaves.Len(); i++)
				if (lSaves[i].m_Text.Len() > 0 && K7Gui_IsQuotable(lSaves[i].m_Text))
				{
					m_SaveName = lSaves[i].m_Text;
					m_Command = CStr("loadgame \"") + m_SaveName + "\"";
					break;
				}
		}
	}
	return CMWnd_K7Button::OnMessage(_pMsg, _pData);
}

mint CMWnd_K7Button_Resume::OnPress(const CMWnd_Message* _pMsg)
{
	// The button's own events may release the window, and m_SaveName and m_Command are read after
	// them. As in other lists, the reference is taken only if the window is already counted.
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	CMWnd_Button::OnPress(_pMsg);
	// A save name is passed separately so that the quoting is left to K7Gui_IssueQuoted; m_Command
	// is sent as it stands only if there is no save, and an empty one is not sent.
	if (m_SaveName.Len() > 0)
		K7Gui_IssueQuoted("loadgame ", {m_SaveName});
	else if (m_Command.Len() > 0)
		MWnd_K7RunConsoleCommand(m_Command);
	return 1;
}

mint CMWnd_K7Button_Survival::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg))
	{
		// The folder is looked at only on initialisation. OnPress uses the stored result, so a map
		// added while the screen is open is noticed when the screen is initialised again.
		m_bMapsExist = false;
		if (CMapData* pMapData = reinterpret_cast<CMapData*>(K7Gui_Query(this, GUIMSG_GETMAPDATA)))
			m_bMapsExist = K7Gui_ScanFolder(pMapData, "Survival", ".XW", false).Len() > 0;
	}
	return CMWnd_K7Button::OnMessage(_pMsg, _pData);
}

mint CMWnd_K7Button_Survival::OnPress(const CMWnd_Message* _pMsg)
{
	if (m_bMapsExist)
		return CMWnd_Button::OnPress(_pMsg);
	// Without maps the normal press handling is skipped entirely, and only the fail events run.
	RunFailEvents();
	return 0;
}

void CMWnd_K7Button_HDSpace::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "MODE")
		m_Mode = _Value;
	else
		CMWnd_K7StartButton::EvaluateKey(_pParam, _Key, _Value);
}

// Goes straight to CMWnd_Button, and the fail events read by CMWnd_K7StartButton are not run from
// here.
mint CMWnd_K7Button_HDSpace::OnPress(const CMWnd_Message* _pMsg) { return CMWnd_Button::OnPress(_pMsg); }

void CMWnd_K7Text_HDSpace::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	CMWnd_K7Text::OnPaint(_pUtil, _Clip, _Area);
}

void CMWnd_K7Text_HDSpace::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "MODE")
		m_Mode = _Value;
	else
		CMWnd_K7Text::EvaluateKey(_pParam, _Key, _Value);
}
