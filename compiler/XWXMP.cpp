// The XMP map reader: files and their cache, file names inside the content root, prefab
// clones, sub-maps, and the node tree into entities with brush CSG trees and curved
// brushes. AddToWorld (XWXMP_World.cpp) turns the entities into the compiled world.
#include "XWXMP.h"

#include "MRTC_Exception.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "XWWorld.h"

#include <cstdlib>

namespace
{
bool Has(const CKeyContainer& _Keys, const char* _pName)
{
	return _Keys.GetKeyIndex(_pName) >= 0;
}

// A missing key and a key with an empty value both give an empty string here; code that must tell
// them apart asks Has first.
CStr Value(const CKeyContainer& _Keys, const char* _pName)
{
	const int i = _Keys.GetKeyIndex(_pName);
	return (i >= 0) ? _Keys.GetKeyValue(i) : CStr();
}

void SetValue(CKeyContainer& _Keys, const char* _pName, const CStr& _Value)
{
	const int i = _Keys.GetKeyIndex(_pName);
	if (i >= 0)
		_Keys.SetKeyValue(i, _Value);
	else
		_Keys.AddKey(_pName, _Value);
}

// Gives printf-style calls and character scans a string that is never null, whatever an empty CStr
// returns from Str().
const char* Text(const CStr& _s)
{
	return _s.Str() ? _s.Str() : "";
}

// An integer as written: decimal, 0x hexadecimal or leading-0 octal; 0 when unparsable.
int32 ParseInt(const CStr& _Value)
{
	// Parsed in 64 bits and then cut to the low 32, so a flag word with its top bit set survives:
	// 0xFFFFFFFF becomes -1 instead of being clamped to the largest int32.
	const long long v = strtoll(Text(_Value), nullptr, 0);
	return int32(uint32(uint64(v)));
}

// The folder of a path, with its last separator; empty without one.
CStr FolderOf(const CStr& _Path)
{
	const char* p = Text(_Path);
	int iLast = -1;
	for (int i = 0; p[i]; i++)
		if (p[i] == '/' || p[i] == '\\')
			iLast = i;
	// "maps/a.xmp" gives "maps/", and "a.xmp" gives an empty string, so folder + name is a valid
	// path in both cases.
	return (iLast >= 0) ? _Path.Left(iLast + 1) : CStr();
}

// '/' separators, runs of separators and "." components collapsed; ".." resolved.
// False when a ".." climbs above the start of the path.
bool NormalizePath(const CStr& _Path, CStr& _Out)
{
	const char* p = Text(_Path);
	const bool bAbsolute = (*p == '/' || *p == '\\');
	TList_Vector<CStr> lParts;
	CStr Part;
	// The loop has no end condition because the terminating zero must pass through the separator
	// branch too; otherwise the last component would be lost. "a/./b//../c.xmp" collects a and b,
	// drops b at the "..", and ends as "a/c.xmp".
	for (int i = 0;; i++)
	{
		const char c = p[i];
		if (c == '/' || c == '\\' || c == 0)
		{
			if (Part == "..")
			{
				if (!lParts.Len())
					return false;
				lParts.Del(lParts.Len() - 1);
			}
			else if (Part.Len() && Part != ".")
				lParts.Add(Part);
			Part = CStr();
			if (c == 0)
				break;
		}
		else
		{
			const char lc[2] = {c, 0};
			Part += lc;
		}
	}
	// Components are joined with single separators and none at the end, so "maps/" becomes "maps".
	// A drive such as "C:" is an ordinary component here; ResolvePath is what refuses it.
	CStr Out = bAbsolute ? CStr("/") : CStr();
	for (int i = 0; i < lParts.Len(); i++)
	{
		if (i)
			Out += "/";
		Out += lParts[i];
	}
	// Written only on success; a false return leaves the caller's string as it was.
	_Out = Out;
	return true;
}

// True when _Path lies in the folder _Root (both normalized; case ignored, as content
// paths are).
bool IsInside(const CStr& _Path, const CStr& _Root)
{
	// An empty root stands for the current folder: every relative path lies in it and no absolute
	// one does.
	if (!_Root.Len())
		return _Path.Len() && Text(_Path)[0] != '/';
	const int n = _Root.Len();
	if (_Path.Len() <= n)
		return false;
	if (CStr::CompareNoCase(_Path.Left(n), _Root) != 0)
		return false;
	// The match must end at a separator, or "maps/base2/a.xmp" would count as inside "maps/base".
	// The second test serves the root "/", whose own last character is that separator.
	return Text(_Path)[n] == '/' || Text(_Root)[n - 1] == '/';
}

// The first node, depth-first, whose NAME equals _Name without regard to case.
CKeyContainerNode* FindNamed(CKeyContainerNode* _pNode, const CStr& _Name, int _Depth)
{
	if (_Depth > CKeyContainerNode::MAX_SCRIPT_DEPTH * 4)
		return nullptr;
	const CKeyContainer& Keys = *_pNode->m_spKeys;
	const int i = Keys.GetKeyIndex("NAME");
	if (i >= 0 && CStr::CompareNoCase(Keys.GetKeyValue(i), _Name) == 0)
		return _pNode;
	for (int c = 0; c < _pNode->GetNumChildren(); c++)
		if (CKeyContainerNode* p = FindNamed(_pNode->m_lspChildren[c], _Name, _Depth + 1))
			return p;
	return nullptr;
}

// Counts the node itself and everything below it. ExpandClones uses this to know the size of a
// copy before making it.
int CountNodes(const CKeyContainerNode* _pNode)
{
	int n = 1;
	for (int c = 0; c < _pNode->GetNumChildren(); c++)
		n += CountNodes(_pNode->m_lspChildren[c]);
	return n;
}

// BRUSHTRANSFORM read as doubles, and its float form for the solids.
CMat4Dfp64 ParseBrushTransform(const CKeyContainer& _Keys, CMat4Dfp32& _M32)
{
	// The double matrix is returned because AddEntityTree takes the sign of its determinant, while
	// the solids are transformed with the float one.
	CMat4Dfp64 M;
	M.ParseString(Value(_Keys, "BRUSHTRANSFORM"));
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			_M32.k[r][c] = fp32(M.k[r][c]);
	return M;
}

// Writes the sixteen elements row by row, in the form ParseBrushTransform reads back from the
// BRUSHTRANSFORM key.
CStr MatrixKeyText(const CMat4Dfp64& _M)
{
	const fp64* k = &_M.k[0][0];
	return CStr("%f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f, %f", k[0], k[1], k[2], k[3], k[4], k[5],
		k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13], k[14], k[15]);
}
} // namespace

// ---------------------------------------------------------------------------------
// CMAP_Entity
// ---------------------------------------------------------------------------------
int CMAP_Entity::GetKeyIndex(const char* _pName) const
{
	// The first match wins. AddKey doesn't look for duplicates, so a later key of the same name
	// stays hidden from lookups until the first is deleted.
	for (int i = 0; i < m_lKeyNames.Len(); i++)
		if (m_lKeyNames[i] == _pName)
			return i;
	return -1;
}

CStr CMAP_Entity::GetKeyValue(const char* _pName) const
{
	const int i = GetKeyIndex(_pName);
	return (i >= 0) ? m_lKeyValues[i] : CStr();
}

void CMAP_Entity::SetKey(const char* _pName, const CStr& _Value)
{
	const int i = GetKeyIndex(_pName);
	if (i >= 0)
		m_lKeyValues[i] = _Value;
	else
		AddKey(_pName, _Value);
}

void CMAP_Entity::AddKey(const char* _pName, const CStr& _Value)
{
	// Names and values are parallel lists sharing one index, so every add or delete has to touch
	// both.
	m_lKeyNames.Add(CStr(_pName));
	m_lKeyValues.Add(_Value);
}

void CMAP_Entity::DeleteKey(const char* _pName)
{
	const int i = GetKeyIndex(_pName);
	if (i < 0)
		return;
	m_lKeyNames.Del(i);
	m_lKeyValues.Del(i);
}

CStr CMAP_Entity::GetDescription() const
{
	const CStr Target = GetKeyValue("TARGETNAME");
	if (Target.Len())
		return CStr("%s '%s'", Text(m_ClassName), Text(Target));
	return m_ClassName;
}

// ---------------------------------------------------------------------------------
// CMAP_Parser: files
// ---------------------------------------------------------------------------------
CMAP_Parser::CMAP_Parser() : m_Flags(0)
{
}

// Throws and does not return. m_CurrentFile is added to the message, which is why LoadXMP keeps it
// up to date while it moves between a map and its sub-maps.
void CMAP_Parser::Fail(const char* _pFunction, const CStr& _Message) const
{
	const CStr Message = m_CurrentFile.Len() ? CStr("%s (%s)", Text(_Message), Text(m_CurrentFile)) : _Message;
	throw CCException(nullptr, _pFunction, MRTC_LOCATION, Text(Message), 0);
}

void CMAP_Parser::Load(const CStr&, CXWorld*, int)
{
	ThrowError_static("CMAP_Parser::Load", "MAP-files are not supported anymore, use XMP.");
}

// Names are relative to m_Path, the folder of the map being loaded. That also holds for a CLONE
// key that came in with a copied prefab: it is not looked up beside the prefab's own file.
CStr CMAP_Parser::ResolvePath(const CStr& _Name, const char* _pKey) const
{
	const char* p = Text(_Name);
	// A drive or device ("C:", "RAM:") names a place of its own.
	const bool bDrive = _Name.Find(":") >= 0;
	const bool bRooted = p[0] == '/' || p[0] == '\\';
	CStr Resolved;
	// ".." is allowed as long as the result stays in m_Root. With m_Path "/content/maps/" and
	// m_Root "/content", "../prefabs/a.xmp" resolves to "/content/prefabs/a.xmp", while
	// "../../a.xmp" resolves to "/a.xmp" and fails.
	if (!_Name.Len() || bDrive || bRooted || !NormalizePath(m_Path + _Name, Resolved) || !IsInside(Resolved, m_Root))
		Fail("CMAP_Parser::ResolvePath",
			CStr("%s \"%s\" names a file outside the content folder", _pKey, p));
	return Resolved;
}

// Each file is read once and kept in m_lspFiles, found again by path without regard to case. The
// node returned belongs to that cached tree, so a caller that wants to place it somewhere else has
// to duplicate it first, as ExpandClones does.
TPtr<CKeyContainerNode> CMAP_Parser::GetNode(const CStr& _FileName, const CStr& _NodeName)
{
	TPtr<CXMP> spFile;
	for (int i = 0; i < m_lspFiles.Len(); i++)
		if (CStr::CompareNoCase(m_lspFiles[i]->m_Path, _FileName) == 0)
		{
			spFile = m_lspFiles[i];
			break;
		}

	if (!spFile)
	{
		spFile = new CXMP;
		if (!spFile)
			ThrowMemError_static("GetNode");
		spFile->m_FileName = _FileName.GetFilename();
		spFile->m_Path = _FileName;
		spFile->m_spRoot = new CKeyContainerNode;
		if (!spFile->m_spRoot)
			ThrowMemError_static("GetNode");
		if (!CDiskUtil::FileExists(_FileName))
			Fail("CMAP_Parser::GetNode", CStr("Map file not found: %s", Text(_FileName)));
		try
		{
			spFile->m_spRoot->ReadFromScript(_FileName, true);
		}
		catch (CCException& _Ex)
		{
			// Rethrown with the file name added; function, location and error value stay those of
			// the original error.
			throw CCException(nullptr, _Ex.GetFunction(), _Ex.GetLocation(),
				Text(CStr("%s (reading %s)", _Ex.GetMessage(), Text(_FileName))), _Ex.GetErrorValue());
		}
		// The level editor's own keys mean nothing to the compile.
		spFile->m_spRoot->DeleteKeys(CStr("XMP"), CStr());
		spFile->m_spRoot->DeleteKeys(CStr("OGR"), CStr());
		// Added only after a complete read, so a file that fails to load leaves no half-filled
		// cache entry.
		m_lspFiles.Add(spFile);
	}

	if (!_NodeName.Len())
		return spFile->m_spRoot;
	CKeyContainerNode* pNode = FindNamed(spFile->m_spRoot, _NodeName, 0);
	if (!pNode)
	{
		// A missing node is only a warning: the caller gets null, and a clone that names it stays
		// empty while the compile goes on.
		LogToSystemLog(CStr("WARNING: Node %s not found in file %s", Text(_NodeName), Text(spFile->m_FileName)));
		return nullptr;
	}
	return pNode;
}

// ---------------------------------------------------------------------------------
// Clones
// ---------------------------------------------------------------------------------
CMat4Dfp64 CMAP_Parser::GetPlacement(const CKeyContainer& _Keys)
{
	// Row vectors: the rows hold the turned axes and row 3 the origin. ANGLES takes precedence
	// over ANGLE, and with neither the rotation stays unit.
	CMat4Dfp64 M;
	M.Unit();
	if (Has(_Keys, "ANGLES"))
	{
		CVec3Dfp64 a;
		a.ParseString(Value(_Keys, "ANGLES"));
		// These calls take fractions of a full turn, so 90 degrees goes in as 0.25. The order Z,
		// X, Y is part of the meaning of the key, since rotations do not commute.
		M.M_x_RotZ(a.k[2] / 360.0);
		M.M_x_RotX(a.k[0] / 360.0);
		M.M_x_RotY(a.k[1] / 360.0);
	}
	else if (Has(_Keys, "ANGLE"))
	{
		// Here the angle is in radians for cos and sin. ANGLE 90 gives c = 0 and s = 1, which
		// turns the x axis onto the y axis.
		const fp64 a = Value(_Keys, "ANGLE").Val_fp8() / 360.0 * MMATH_2PI;
		const fp64 c = std::cos(a), s = std::sin(a);
		M.k[0][0] = c, M.k[0][1] = s, M.k[0][2] = 0;
		M.k[1][0] = -s, M.k[1][1] = c, M.k[1][2] = 0;
		M.k[2][0] = 0, M.k[2][1] = 0, M.k[2][2] = 1;
	}
	if (Has(_Keys, "ORIGIN"))
	{
		CVec3Dfp64 o;
		o.ParseString(Value(_Keys, "ORIGIN"));
		M.k[3][0] = o.k[0], M.k[3][1] = o.k[1], M.k[3][2] = o.k[2];
	}
	return M;
}

// Moves a copied subtree to its clone. Entities are placed by ORIGIN and ANGLES, so these get the
// node's own placement followed by _R; BRUSHTRANSFORM gets _R alone, because it is applied to
// planes written in the source's coordinates. Every node receives the same _R, as the placements
// in the tree are not relative to their parents.
void CMAP_Parser::TransformTree(CKeyContainerNode* _pNode, const CMat4Dfp64& _R, const CStr& _Suffix)
{
	CKeyContainer& Keys = *_pNode->m_spKeys;
	CMat4Dfp64 Q;
	GetPlacement(Keys).Multiply(_R, Q);
	const CVec3Dfp64 a = CreateAnglesFromMatrix3x3(
		Q.k[1][1], Q.k[1][0], Q.k[1][2], Q.k[0][1], Q.k[0][0], Q.k[0][2], Q.k[2][1], Q.k[2][0], Q.k[2][2]);
	// GetPlacement reads this text again when the node is itself a clone, so component order and
	// signs must agree with the rotations there. That is how a nested clone ends up placed
	// relative to the outer one.
	SetValue(Keys, "ANGLES", CVec3Dfp64(-360.0 * a.k[1], -360.0 * a.k[0], -360.0 * a.k[2]).GetFilteredString(0));
	// ANGLES now holds the whole rotation; a leftover ANGLE would be copied into the entity with
	// its old value.
	Keys.DeleteKey(CStr("ANGLE"));
	SetValue(Keys, "ORIGIN", CVec3Dfp64(Q.k[3][0], Q.k[3][1], Q.k[3][2]).GetFilteredString(0));
	SetValue(Keys, "BRUSHTRANSFORM", MatrixKeyText(_R));
	// Keeps the links inside one copy apart from those of other copies: with "_a", TARGETNAME
	// "door" and a TARGET "door" both become "door_a". SUBTARGET matches as well, so a nested
	// clone with "_b" gets "_b_a" and the names inside it carry both suffixes.
	if (_Suffix.Len())
		for (int i = 0; i < Keys.GetnKeys(); i++)
			if (Keys.GetKeyName(i).Find("TARGET") >= 0)
				Keys.SetKeyValue(i, Keys.GetKeyValue(i) + _Suffix);
	for (int c = 0; c < _pNode->GetNumChildren(); c++)
		TransformTree(_pNode->m_lspChildren[c], _R, _Suffix);
}

// Replaces clones by copies of their sources, depth first and in place. _lChain is the stack of
// sources being expanded around this node; _nInserted is a running total for the file and never
// goes down.
void CMAP_Parser::ExpandClones(CKeyContainerNode* _pNode, TList_Vector<CStr>& _lChain, int& _nInserted)
{
	if (_lChain.Len() > CKeyContainerNode::MAX_SCRIPT_DEPTH)
		Fail("CMAP_Parser::ExpandClones", CStr("Clones nested more than %d deep", int(CKeyContainerNode::MAX_SCRIPT_DEPTH)));
	CKeyContainer& Keys = *_pNode->m_spKeys;
	bool bPushed = false;
	if (CStr::CompareNoCase(Value(Keys, "CLASSNAME"), "CLONE") == 0)
	{
		if (!Has(Keys, "CLONE"))
			LogToSystemLog("WARNING: No filename for clone.");
		else
		{
			const CStr Source = Value(Keys, "CLONE");
			const CStr SubName = Value(Keys, "SUBCLONE");
			CVec3Dfp64 Rel(0, 0, 0);
			if (Has(Keys, "RELORIGIN"))
				Rel.ParseString(Value(Keys, "RELORIGIN"));
			const CStr Suffix = Value(Keys, "SUBTARGET");
			CMat4Dfp64 M;
			M.Unit();
			// Moves the source's RELORIGIN to zero before the clone's placement is applied. With
			// RELORIGIN (64, 0, 0), ORIGIN (256, 0, 0) and no angles, the source point (64, 0, 0)
			// goes to zero and then to (256, 0, 0).
			M.k[3][0] = -Rel.k[0], M.k[3][1] = -Rel.k[1], M.k[3][2] = -Rel.k[2];
			const CMat4Dfp64 P = GetPlacement(Keys);
			LogToSystemLog(CStr("Inserting clone %s, %s, %s", Text(Source), Text(SubName), Text((-Rel).GetString())));
			LogToSystemLog(CStr("Mat %s", Text(P.GetString())));

			const CStr Path = ResolvePath(Source, "CLONE");
			// A source that is being expanded already would be copied into itself
			// without end.
			const CStr Pair = CStr("%s:%s", Text(Path), Text(SubName.UpperCase()));
			// File and node name are compared together, so a map may clone a named node of its own
			// file, while a clone of the whole file matches the entry LoadXMP put first in the
			// chain.
			for (int i = 0; i < _lChain.Len(); i++)
				if (CStr::CompareNoCase(_lChain[i], Pair) == 0)
				{
					CStr Chain;
					for (int j = i; j < _lChain.Len(); j++)
						Chain += _lChain[j] + CStr(" -> ");
					Fail("CMAP_Parser::ExpandClones", CStr("Clone contains itself: %s%s", Text(Chain), Text(Pair)));
				}

			TPtr<CKeyContainerNode> spSource = GetNode(Path, SubName);
			if (spSource)
			{
				// Counted before Duplicate, so that the limit stops the compile before the copy
				// takes up memory.
				_nInserted += CountNodes(spSource);
				if (_nInserted > XMP_MAXCLONENODES)
					Fail("CMAP_Parser::ExpandClones",
						CStr("Clones insert more than %d nodes (CLONE \"%s\")", XMP_MAXCLONENODES, Text(Source)));
				TPtr<CKeyContainerNode> spCopy = spSource->Duplicate();
				CMat4Dfp64 R;
				M.Multiply(P, R);
				TransformTree(spCopy, R, Suffix);
				// The copy becomes a child before the loop below runs, so clones inside it are
				// expanded there, with this source still on the chain.
				_pNode->AddChild(spCopy);
				_lChain.Add(Pair);
				bPushed = true;
			}
		}
		// As a NODE it only groups its children and makes no entity, and a second pass would not
		// expand it again. A clone without a CLONE key keeps its class and becomes an entity like
		// any other.
		if (Has(Keys, "CLONE"))
			SetValue(Keys, "CLASSNAME", CStr("NODE"));
	}

	for (int c = 0; c < _pNode->GetNumChildren(); c++)
		ExpandClones(_pNode->m_lspChildren[c], _lChain, _nInserted);
	// Taken off once the subtree is done, so a sibling may clone the same source.
	if (bPushed)
		_lChain.Del(_lChain.Len() - 1);
}

// ---------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------
void CMAP_Parser::MergeWorldspawn(CMAP_Entity& _Target, CMAP_Entity& _Source)
{
	// Only the brushes go over; the keys of the source worldspawn are lost when LoadXMP deletes
	// it.
	if (!_Target.m_spBrushTree)
		_Target.m_spBrushTree = _Source.m_spBrushTree;
	else if (_Source.m_spBrushTree)
		_Target.m_spBrushTree->m_lspChildren.Add(_Source.m_spBrushTree);
	for (int i = 0; i < _Source.m_lspSplineBrushes.Len(); i++)
		_Target.m_lspSplineBrushes.Add(_Source.m_lspSplineBrushes[i]);
}

// Calls itself for the sub-maps. Their entities gather in the same m_lspEntities, and only the
// outer call hands the result to AddToWorld.
void CMAP_Parser::LoadXMP(const CStr& _FileName, CXWorld* _pWorld, int _Flags)
{
	m_Flags = _Flags;
	const bool bSubMap = (_Flags & XMP_LOADFLAGS_SUBMAP) != 0;
	LogToSystemLog(CStr(bSubMap ? "Reading submap %s" : "Reading %s", Text(_FileName)));
	CStr File;
	// A path like "../maps/a.xmp" climbs above its start and cannot be normalized, so it is used
	// as given.
	if (!NormalizePath(_FileName, File))
		File = _FileName;
	m_Path = FolderOf(File);
	if (!bSubMap)
	{
		// Every file the map names must lie in the content folder: the world's when the
		// map is inside it, else the map's own folder.
		CStr Root;
		if (m_ContentRoot.Len() && NormalizePath(m_ContentRoot, Root) && IsInside(File, Root))
			m_Root = Root;
		else
		{
			m_Root = m_Path;
			// IsInside expects a root in the form NormalizePath gives, without a separator at the
			// end; a lone "/" is kept.
			while (m_Root.Len() > 1 && (Text(m_Root)[m_Root.Len() - 1] == '/'))
				m_Root = m_Root.Left(m_Root.Len() - 1);
		}
	}
	const CStr PrevFile = m_CurrentFile;
	m_CurrentFile = File;

	TPtr<CKeyContainerNode> spRoot = GetNode(File, CStr());
	TList_Vector<CStr> lChain;
	// The map itself opens the chain, in the same "path:node" form as the pairs of ExpandClones,
	// with an empty node name for the whole file.
	lChain.Add(CStr("%s:", Text(File)));
	int nInserted = 0;
	ExpandClones(spRoot, lChain, nInserted);

	// Where this file's entities start: 0 for the first map loaded, above 0 for a sub-map.
	const int iFirst = m_lspEntities.Len();
	m_lspEntities.SetGrow(128);
	// No entity surrounds the root, so a node coming back means CSG content that belongs to no
	// entity.
	TPtr<CSolidNode> spLoose = AddEntityTree(spRoot, nullptr, 0, false);
	if (spLoose)
		Fail("CMAP_Parser::LoadXMP", "AddEntityTree should not return a node.");
	if (!m_lspSurfaces.Len())
		Fail("CMAP_Parser::LoadXMP", "No surfaces were loaded.");
	if (m_lspEntities.Len() <= iFirst || m_lspEntities[iFirst]->m_ClassName != "WORLDSPAWN")
		Fail("CMAP_Parser::LoadXMP", "First entity != WORLDSPAWN");

	TList_Vector<CStr> lSubMaps;
	if (iFirst > 0)
	{
		// A world has one worldspawn, at index 0. The sub-map's brushes join it, its own
		// worldspawn goes, and its other entities stay in the list.
		MergeWorldspawn(*m_lspEntities[0], *m_lspEntities[iFirst]);
		m_lspEntities.Del(iFirst);
	}
	else
	{
		// All names are resolved before the first sub-map is loaded, because that load replaces
		// m_Path. Only this branch reads SUBMAPS, so a list inside a sub-map has no effect.
		CStr List = m_lspEntities[0]->GetKeyValue("SUBMAPS");
		while (List.Len())
			lSubMaps.Add(ResolvePath(List.GetStrSep(";"), "SUBMAPS"));
	}

	for (int i = 0; i < lSubMaps.Len(); i++)
		LoadXMP(lSubMaps[i], _pWorld, _Flags | XMP_LOADFLAGS_SUBMAP);
	m_CurrentFile = PrevFile;

	if (!bSubMap)
	{
		// The sub-map loads have left their own flags in m_Flags; AddToWorld must see those of the
		// outer map.
		m_Flags = _Flags;
		m_CurrentFile = File;
		AddToWorld(_pWorld);
		m_CurrentFile = PrevFile;
	}
}

// ---------------------------------------------------------------------------------
// The node tree into entities
// ---------------------------------------------------------------------------------
TPtr<CSolidNode> CMAP_Parser::AddEntityTree(
	CKeyContainerNode* _pNode, CMAP_Entity* _pEntity, int _BrushFlags, bool _bForcePlayerSolid)
{
	// Keys that are used up here (planes, BRUSHFLAGS, BRUSHTRANSFORM, CSG) are deleted from the
	// node, so that an entity made from it copies only what remains. The flags are passed by
	// value: a change reaches the subtree but not the siblings.
	CKeyContainer& Keys = *_pNode->m_spKeys;
	const CKeyContainer& Data = *_pNode->m_spData;
	bool bEntity = false;
	TPtr<CSolidNode> spNode;

	if (Has(Keys, "CLASSNAME"))
	{
		const CStr Class = Value(Keys, "CLASSNAME").UpperCase();
		if (Has(Keys, "BRUSHFLAGS"))
		{
			// Replaces the inherited flags rather than adding to them.
			_BrushFlags = ParseInt(Value(Keys, "BRUSHFLAGS"));
			Keys.DeleteKey(CStr("BRUSHFLAGS"));
		}
		// Returns before the children are visited, so the whole subtree is left out, including
		// children with BRUSHFLAGS of their own.
		if (_BrushFlags & XMP_BRUSHFLAGS_EXCLUDED)
			return nullptr;

		if (Class == "NODE")
			;
		else if (Class == "LAYER" || Class == "BRUSH")
		{
			if (Has(Keys, "STRUCTURE"))
				_BrushFlags = XMP_BRUSHFLAGS_STRUCTURE;
		}
		else if (Class == "SPLINEBRUSH")
		{
			if (!_pEntity)
				LogToSystemLog(CStr("WARNING: Spline brush '%s' lies outside every entity, dropped.",
					Text(Value(Keys, "NAME"))));
			else
			{
				TPtr<CSplineBrush> spBrush = new CSplineBrush;
				if (!spBrush)
					ThrowMemError_static("AddEntityTree");
				try
				{
					spBrush->Parse(Keys);
				}
				catch (CCException& _Ex)
				{
					Fail("CMAP_Parser::AddEntityTree",
						CStr("%s (SPLINEBRUSH '%s')", _Ex.GetMessage(), Text(Value(Keys, "NAME"))));
				}
				if (Has(Keys, "BRUSHTRANSFORM"))
				{
					CMat4Dfp32 M32;
					ParseBrushTransform(Keys, M32);
					spBrush->Transform(M32, false, true);
				}
				// Curved brushes are kept in a list on the entity and take no part in its CSG
				// tree.
				_pEntity->m_lspSplineBrushes.Add(spBrush);
			}
		}
		else
			bEntity = true;

		if (Value(Keys, "FLAGS").Find("GamePhysics") >= 0)
		{
			LogToSystemLog(CStr("Forcing PLAYERSOLID for object '%s'", Text(Value(Keys, "TARGETNAME"))));
			_bForcePlayerSolid = true;
		}
	}

	// _pEntity is still the enclosing entity at this point; the node's own is created further
	// down. Any class of node may carry planes, so a solid is tried for each.
	if (_pEntity)
	{
		TPtr<CSolid> spSolid = new CSolid;
		if (!spSolid)
			ThrowMemError_static("AddEntityTree");
		// Backwards, because deleting a plane key shifts the indices of the keys after it.
		for (int i = Keys.GetnKeys() - 1; i >= 0; i--)
		{
			const CStr Name = Keys.GetKeyName(i);
			bool bPlane = false;
			try
			{
				bPlane = spSolid->ParsePlane(Name, Keys.GetKeyValue(i));
			}
			catch (CCException& _Ex)
			{
				Fail("CMAP_Parser::AddEntityTree", CStr("%s (key %s)", _Ex.GetMessage(), Text(Name)));
			}
			if (bPlane)
				Keys.DeleteKey(i);
		}
		for (int i = 0; i < Data.GetnKeys(); i++)
			spSolid->AddPlane(Data.GetKeyValue(i));

		const int nPlanes = spSolid->GetNumPlanes();
		if (nPlanes)
		{
			try
			{
				spSolid->UpdateMesh();
			}
			catch (CCException& _Ex)
			{
				Fail("CMAP_Parser::AddEntityTree", CStr("%s (brush '%s')", _Ex.GetMessage(), Text(Value(Keys, "NAME"))));
			}
		}
		// A closed volume needs at least four faces. A node without planes is plain grouping and
		// passes silently; one with planes that do not close gets the warning and loses its solid,
		// but its children are still read.
		if (spSolid->m_lspFaces.Len() < 4)
		{
			if (nPlanes)
				LogToSystemLog("WARNING (CMAP_Parser::AddEntityTree): Ignoring bad brush.");
		}
		else
		{
			if (Has(Keys, "BRUSHTRANSFORM"))
			{
				CMat4Dfp32 M32;
				const CMat4Dfp64 M = ParseBrushTransform(Keys, M32);
				spSolid->Transform(M32, true);
				// A pure rotation has determinant 1, and flipping one axis makes it -1.
				if (M.Determinant3x3() < 0.0)
				{
					// A mirror turns every plane inside out.
					for (int p = 0; p < spSolid->m_lspPlanes.Len(); p++)
					{
						CSolid_Plane& Plane = *spSolid->m_lspPlanes[p];
						Plane.SetPlane(CPlane3Dfp64(-Plane.m_Plane.n, -Plane.m_Plane.d));
					}
					spSolid->UpdateMesh();
				}
				Keys.DeleteKey(CStr("BRUSHTRANSFORM"));
			}
			spSolid->m_BrushFlags = _BrushFlags;
			// The order sets the precedence: the medium from the surfaces first, then the node's
			// own keys, and PLAYERSOLID last so that no key can take it away.
			spSolid->UpdateMedium(m_lspSurfaces);
			for (int i = 0; i < Keys.GetnKeys(); i++)
				spSolid->m_Medium.ParseKey(Keys.GetKeyName(i), Keys.GetKeyValue(i));
			if (_bForcePlayerSolid)
				spSolid->m_Medium.m_MediumFlags |= XW_MEDIUM_PLAYERSOLID;
			spNode = new CSolidNode;
			if (!spNode)
				ThrowMemError_static("AddEntityTree");
			spNode->m_spSolid = spSolid;
		}
	}

	if (Has(Keys, "CSG"))
	{
		// A node without a solid can still carry an operation for its children, so one is made
		// just to hold it.
		if (!spNode)
			spNode = new CSolidNode;
		if (!spNode)
			ThrowMemError_static("AddEntityTree");
		const CStr Op = Value(Keys, "CSG").UpperCase();
		if (Op == "OR")
			spNode->m_Operation = 0;
		else if (Op == "AND")
			spNode->m_Operation = 1;
		else if (Op == "ANDNOT")
			spNode->m_Operation = 2;
		else
			LogToSystemLog(CStr("WARNING: Unsupported CSG-operator %s", Text(Value(Keys, "CSG"))));
		Keys.DeleteKey(CStr("CSG"));
	}

	if (bEntity)
	{
		TPtr<CMAP_Entity> spEntity = new CMAP_Entity;
		if (!spEntity)
			ThrowMemError_static("AddEntityTree");
		spEntity->m_ClassName = Value(Keys, "CLASSNAME").UpperCase();
		for (int i = 0; i < Keys.GetnKeys(); i++)
			spEntity->AddKey(Text(Keys.GetKeyName(i)), Keys.GetKeyValue(i));
		// Added before the children are visited, so an entity stands ahead of those nested in it.
		// LoadXMP relies on this to find the worldspawn first.
		m_lspEntities.Add(spEntity);
		_pEntity = spEntity;
	}

	for (int c = 0; c < _pNode->GetNumChildren(); c++)
	{
		TPtr<CSolidNode> spChild = AddEntityTree(_pNode->m_lspChildren[c], _pEntity, _BrushFlags, _bForcePlayerSolid);
		if (!spChild)
			continue;
		// A grouping node is created only once a child brings something, so empty groups leave no
		// trace in the tree.
		if (!spNode)
			spNode = new CSolidNode;
		if (!spNode)
			ThrowMemError_static("AddEntityTree");
		spNode->m_lspChildren.Add(spChild);
	}

	if (bEntity)
	{
		// The brushes stay with this entity. Returning null keeps them out of the enclosing
		// entity's tree; for an entity without brushes the tree is null.
		_pEntity->m_spBrushTree = spNode;
		return nullptr;
	}
	return spNode;
}

// ---------------------------------------------------------------------------------
// Surfaces, keys and polygons
// ---------------------------------------------------------------------------------
int CMAP_Parser::GetSurfaceIndex(const CStr& _Name) const
{
	// The result is always a valid index: an unknown name falls back to "*DEFAULT" with a warning,
	// and a list without that surface throws.
	for (int i = 0; i < m_lspSurfaces.Len(); i++)
		if (CStr::CompareNoCase(m_lspSurfaces[i]->m_Name, _Name) == 0)
			return i;
	LogToSystemLog(CStr("WARNING: Surface not found: %s", Text(_Name)));
	for (int i = 0; i < m_lspSurfaces.Len(); i++)
		if (CStr::CompareNoCase(m_lspSurfaces[i]->m_Name, "*DEFAULT") == 0)
			return i;
	ThrowError_static("GetSurfaceIndex", "Surface not found : *DEFAULT");
}

spCRegistry ConvertKeys(const CWObjectAttributes& _Attributes)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	if (!spReg)
		ThrowError_static("ConvertKeys", "Out of memory.");
	for (int i = 0; i < _Attributes.GetNumKeys(); i++)
		spReg->AddKey(Text(_Attributes.GetKeyName(i)), _Attributes.GetKeyValue(i));
	return spReg;
}

// Clips a convex polygon to the side where the plane distance is positive. The square (0,0),
// (2,0), (2,2), (0,2) cut at x = 1, keeping larger x, has distances -1, 1, 1, -1 and becomes
// (1,0), (2,0), (2,2), (1,2).
void CutFace(TList_Vector<CVec3Dfp64>& _lPolygon, const CPlane3Dfp64& _Plane)
{
	const int nV = _lPolygon.Len();
	if (!nV)
		return;
	enum
	{
		MAXV = 127,
	};
	// The result is built apart from the input, because pV points into _lPolygon. It also means
	// the polygon is unchanged if a limit throws.
	CVec3Dfp64 lOut[MAXV + 2];
	int nOut = 0;
	auto Append = [&](const CVec3Dfp64& _v) {
		if (nOut >= MAXV + 1)
			ThrowError_static("CutFace", "Too many vertices.");
		lOut[nOut++] = _v;
	};
	const CVec3Dfp64* pV = _lPolygon.GetBasePtr();
	for (int i = 0; i < nV; i++)
	{
		const CVec3Dfp64& v = pV[i];
		const CVec3Dfp64& w = pV[(i + 1) % nV];
		const fp64 d = _Plane.Distance(v);
		const fp64 dn = _Plane.Distance(w);
		// Corners within 0.001 of the plane count as on it and are kept. An edge is split only
		// when its ends lie clearly on opposite sides, so no second point appears right beside
		// such a corner. A polygon behind the plane that touches it along an edge therefore comes
		// out with two points, not empty.
		if (d >= -0.001)
		{
			Append(v);
			if (d > 0.001 && dn < -0.001)
			{
				CVec3Dfp64 x;
				_Plane.GetIntersectionPoint(v, w, x);
				Append(x);
			}
		}
		else if (dn > 0.001)
		{
			CVec3Dfp64 x;
			_Plane.GetIntersectionPoint(v, w, x);
			Append(x);
		}
	}
	if (nOut > MAXV)
		ThrowError_static("CutFace", "Too many vertices.");
	if (!nOut)
	{
		_lPolygon.Clear();
		return;
	}
	_lPolygon.SetLen(nOut);
	for (int i = 0; i < nOut; i++)
		_lPolygon[i] = lOut[i];
}
