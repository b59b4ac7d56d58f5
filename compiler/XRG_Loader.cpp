// The XRG model loader: header, the registry-text form (versions 1 and 2), the word
// stream (version 3) and the steps both share (material clusters, welded vertices
// with their bone weights, bone slots, attach points, physics solids).
#include "XRG_Loader.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "XMDConv.h"
#include "XMDConv_Skeleton.h"
#include "XMDConv_Weld.h"
#include "XRSkeleton.h"
#include "XWSolid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MRTC_IMPLEMENT_UNREGISTERED(CXRG_Loader, CReferenceCount);

namespace
{
// Binary tags.
enum
{
	XRG_TAG_END = 666,
	XRG_TAG_MESHES = 1001,
	XRG_TAG_MESH = 1002,
	XRG_TAG_MESHEND = 1003,
	XRG_TAG_MESHNAME = 1004,
	XRG_TAG_MATERIAL = 1005,
	XRG_TAG_FACEMATERIAL = 1006,
	XRG_TAG_ANIMATEDMESH = 1007,
	XRG_TAG_FACES = 1020,
	XRG_TAG_FACE = 1021,
	XRG_TAG_FACEVERTICES = 1040,
	XRG_TAG_VERTEXEND = 1042,
	XRG_TAG_WEIGHTS = 1048,
	XRG_TAG_WEIGHT = 1050,
	XRG_TAG_SKELETONS = 1060,
	XRG_TAG_SKELETONEND = 1062,
	XRG_TAG_CHILDBONES = 1070,
	XRG_TAG_BONE = 1071,
	XRG_TAG_BONENAME = 1072,
	XRG_TAG_PHYSSOLIDS = 1080,
	XRG_TAG_PHYSSOLID = 1081,
	XRG_TAG_ATTACHPOINTS = 1090,
};

// Fewest words each record takes, for checking counts against the words left.
enum
{
	// Each figure is a lower bound for one record, used only to refuse counts the data cannot
	// hold. An attach point, for example, is two skipped words, its index, three floats and one
	// closing word: 7.
	XRG_MINWORDS_MESH = 2,
	XRG_MINWORDS_FACE = 3,
	XRG_MINWORDS_WEIGHT = 3,
	XRG_MINWORDS_SKELETON = 1,
	XRG_MINWORDS_BONE = 22,
	XRG_MINWORDS_ATTACH = 7,
	XRG_MINWORDS_PHYSSOLID = 6,
	XRG_MINWORDS_PHYSFACE = 35,
};

// Vertex search tolerances: the text form compares every component within 0.00001;
// the word stream takes a squared position distance of 1e-8 (as a float) and 0.0001
// per normal and coordinate component.
constexpr fp32 XRG_TEXT_TOLERANCE = 0.00001f;
// The square root of this is 0.0001, the same distance as XRG_BINARY_TOLERANCE, with which
// LoadVersion3 builds the weld index. Raise one without the other and the index and the match test
// no longer agree on how far apart equal vertices may lie.
constexpr fp32 XRG_BINARY_POSSQR = 9.99999905e-9f;
constexpr fp32 XRG_BINARY_TOLERANCE = 0.0001f;

// A weight is kept when above this, or when it is the vertex's first.
constexpr fp32 XRG_MINWEIGHT = 0.001f;

// 16-bit triangle and influence indices.
constexpr int XRG_MAXCLUSTERVERTICES = CTM_CLUSTER_MAXVERTICES; // a record counts them in 16 bits
// CTM_BDVertexInfo keeps the index of a vertex's first influence in 16 bits, so the whole
// influence list of a cluster has to stay within that range.
constexpr int XRG_MAXCLUSTERINFLUENCES = 65535;

// A fault of the file: the original function and message, with the file name after
// the message.
class CXRG_FileError : public CCException
{
public:
	CXRG_FileError(const CCException& _Ex, const CStr& _FileName) : CCException(_Ex)
	{
		m_Info.m_Message.Capture(CStr("%s (%s)", _Ex.GetMessage(), _FileName.Str()).Str());
	}
};

// 666 inside the stream: the data ends there and the load with it.
struct CXRG_EndOfData
{
};

// The decimal integer at the start of _p (leading white space skipped, an optional
// sign), held to the int32 range; 0 when there is none.
int ParseLeadingInt(const char* _p)
{
	if (!_p)
		return 0;
	while (*_p == ' ' || *_p == '\t' || *_p == '\r' || *_p == '\n')
		_p++;
	bool bNeg = false;
	if (*_p == '-' || *_p == '+')
		bNeg = (*_p++ == '-');
	int64 v = 0;
	// Digits stop being added once v has reached 2^31, which keeps v far inside int64 however long
	// the number is; the clamp below does the rest. "99999999999" stops growing at 9999999999 and
	// comes out as 2147483647, and with a minus sign as -2147483648.
	for (; *_p >= '0' && *_p <= '9'; _p++)
		if (v < int64(0x80000000))
			v = v * 10 + (*_p - '0');
	if (bNeg)
		v = -v;
	v = std::clamp<int64>(v, -int64(0x80000000), int64(0x7fffffff));
	return int(v);
}

bool IsSpace(uint8 _c)
{
	return _c == ' ' || _c == '\t' || _c == '\r' || _c == '\n' || _c == '\v' || _c == '\f';
}

// The header "*VERSION n" as formatted input reads it: a word (at most 63 characters
// are compared) and an integer in C notation. Returns the offset just after the
// integer, or -1 when the header does not read.
int ReadHeader(const uint8* _pData, int _Size, char (&_Word)[64], int& _Version)
{
	int i = 0;
	while (i < _Size && IsSpace(_pData[i]))
		i++;
	int n = 0;
	// A zero byte ends the word as white space does. Characters past the 63rd are passed over but
	// not stored, so the number is still looked for after the whole word.
	while (i < _Size && !IsSpace(_pData[i]) && _pData[i])
	{
		if (n < int(sizeof(_Word)) - 1)
			_Word[n++] = char(_pData[i]);
		i++;
	}
	_Word[n] = 0;
	if (!n)
		return -1;
	while (i < _Size && IsSpace(_pData[i]))
		i++;
	bool bNeg = false;
	if (i < _Size && (_pData[i] == '-' || _pData[i] == '+'))
		bNeg = (_pData[i++] == '-');
	int Base = 10;
	if (i + 1 < _Size && _pData[i] == '0' && (_pData[i + 1] == 'x' || _pData[i + 1] == 'X'))
	{
		Base = 16;
		i += 2;
	}
	else if (i < _Size && _pData[i] == '0')
		Base = 8;
	// The leading 0 of an octal number is not consumed above, so it counts as a digit here: "0"
	// reads as 0 and "03" as 3. Reading stops at the first character that is no digit of the base,
	// so "3abc" in decimal gives 3 and the offset of the "a".
	int64 v = 0;
	int nDigits = 0;
	for (; i < _Size; i++, nDigits++)
	{
		const uint8 c = _pData[i];
		int d = -1;
		if (c >= '0' && c <= '9')
			d = c - '0';
		else if (c >= 'a' && c <= 'f')
			d = c - 'a' + 10;
		else if (c >= 'A' && c <= 'F')
			d = c - 'A' + 10;
		if (d < 0 || d >= Base)
			break;
		if (v < int64(0x100000000))
			v = v * Base + d;
	}
	// Only a decimal number can fail here: an octal one has at least its leading 0, and a bare
	// "0x" is let through as 0, a version that Load then turns down.
	if (!nDigits && Base != 16)
		return -1;
	_Version = int(std::clamp<int64>(bNeg ? -v : v, -int64(0x80000000), int64(0x7fffffff)));
	return i;
}

// Children of a text node by name (key names are stored upper-case).
const CRegistry* ChildOf(const CRegistry* _pNode, const char* _pName)
{
	// The first child with the name wins; later ones with the same name are not seen through this
	// function. Callers that need them all, such as BuildMesh with its FACE entries, loop over the
	// children themselves.
	const int n = _pNode->GetNumChildren();
	for (int i = 0; i < n; i++)
	{
		const CRegistry* pChild = _pNode->GetChild(i);
		if (pChild->GetThisName() == _pName)
			return pChild;
	}
	return nullptr;
}

CStr ValueOf(const CRegistry* _pNode, const char* _pName)
{
	const CRegistry* pChild = ChildOf(_pNode, _pName);
	return pChild ? pChild->GetThisValue() : CStr();
}

// A missing child and a value without a leading number both come out as 0, so a caller cannot tell
// them from a written 0. For NUMVERTEX that means the face is skipped, since 0 is not 3.
int IntOf(const CRegistry* _pNode, const char* _pName)
{
	return ParseLeadingInt(ValueOf(_pNode, _pName).Str());
}

template <class T>
T ParsedOf(const CRegistry* _pNode, const char* _pName)
{
	T v;
	v.ParseString(ValueOf(_pNode, _pName));
	return v;
}

// Appends with a growth step of 512 while the list is short, else half its length.
template <class T>
void AddStepped(TList_Vector<T>& _lList, const T& _Element)
{
	const int n = _lList.Len();
	// Growing by half the length keeps the copying in proportion to the final size: a list of 4000
	// elements gets room for 2000 more at once. The step is only ever raised, so a larger one set
	// elsewhere stays.
	const int Step = (n < 1024) ? 512 : n / 2;
	if (_lList.GetGrow() < Step)
		_lList.SetGrow(Step);
	_lList.Add(_Element);
}

// Serves the error messages for full clusters, so a surface index out of range or an empty slot
// gives a placeholder text instead of a second failure.
const char* SurfaceName(CTriangleMesh* _pMesh, const CTM_Cluster* _pCluster)
{
	const int i = _pCluster->m_iSurface;
	if (i >= 0 && i < _pMesh->m_lspSurfaces.Len() && _pMesh->m_lspSurfaces[i])
		return _pMesh->m_lspSurfaces[i]->m_Name.Str();
	return "<NULL>";
}
} // namespace

// ---------------------------------------------------------------------------------
// The word stream of version 3
// ---------------------------------------------------------------------------------
class CXRG_Loader::CWords
{
public:
	// Borrowed from the file buffer in Load, which must outlive the reader. m_Size and m_Pos count
	// bytes, not words, because strings can leave the position at any byte.
	const uint8* m_pData;
	int m_Size;
	int m_Pos;

	CWords(const uint8* _pData, int _Size) : m_pData(_pData), m_Size(_Size), m_Pos(0) {}

	[[noreturn]] static void Truncated() { ThrowError_static("CXRG_Loader::LoadVersion3", "Truncated XRG file"); }

	// One to three bytes left over count as the end, since they cannot make a word. With 11 bytes
	// left WordsLeft gives 2.
	bool AtEnd() const { return m_Size - m_Pos < 4; }
	int WordsLeft() const { return (m_Size - m_Pos) / 4; }

	// One word; -1 at the end of the data (where the end is allowed).
	int32 ReadInt32()
	{
		if (AtEnd())
		{
			// Moving to the very end makes AtEnd true afterwards even if odd bytes were left.
			// Callers rely on this: they take -1 as the end only when AtEnd holds too, so a -1
			// with data behind it is treated as an ordinary, unknown tag.
			m_Pos = m_Size;
			return -1;
		}
		const uint8* p = m_pData + m_Pos;
		m_Pos += 4;
		// The words are little-endian. Putting them together byte by byte works on any host and at
		// any address, which matters because a string may leave the next word unaligned.
		return int32(uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24));
	}
	// One word inside a record: the end of the data there is a cut file.
	int32 Word()
	{
		if (AtEnd())
			Truncated();
		return ReadInt32();
	}
	fp32 Float()
	{
		// The word holds the bits of the float, so they are copied as they are; a cast from the
		// integer would convert the value instead.
		const uint32 w = uint32(Word());
		fp32 f;
		memcpy(&f, &w, sizeof(f));
		return f;
	}
	CVec3Dfp32 Vector()
	{
		CVec3Dfp32 v;
		v.k[0] = Float();
		v.k[1] = Float();
		v.k[2] = Float();
		return v;
	}
	void Skip(int _nWords)
	{
		for (int i = 0; i < _nWords; i++)
			Word();
	}
	// Valid only straight after a word was really read. BuildSkeleton uses it to hand a bone tag
	// back to BuildBone, which checks that tag itself.
	void Back() { m_Pos -= 4; }
	// A byte count and that many bytes; the text ends at its first zero byte.
	CStr String()
	{
		const int32 Len = Word();
		if (Len < 0 || Len > m_Size - m_Pos)
			Truncated();
		const char* p = (const char*)m_pData + m_Pos;
		// The position moves on by the full byte count, without rounding up to a word and whether
		// or not a zero byte ends the text earlier. A count of 8 with a zero at the fourth byte
		// gives a text of three characters and still consumes 8 bytes.
		m_Pos += Len;
		const void* pZero = memchr(p, 0, size_t(Len));
		const int n = pZero ? int((const char*)pZero - p) : Len;
		CStr s;
		s.Capture(p, n);
		return s;
	}
	// A count of records of at least _MinWords words each, checked against the data.
	int Count(int _MinWords)
	{
		const int32 n = Word();
		// The product is taken in 64 bits so that a huge count cannot wrap round and pass. Ten
		// bones need at least 220 words, for example; with 219 left the file is refused before the
		// loop starts. Records may be longer than the minimum, so the reads inside them still
		// check for the end.
		if (n < 0 || int64(n) * _MinWords > WordsLeft())
			Truncated();
		return n;
	}
};

// ---------------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------------
CXRG_Loader::CXRG_Loader() : m_pConvTable(nullptr), m_pMesh(nullptr), m_pSkel(nullptr)
{
}

CXRG_Loader::~CXRG_Loader() = default;

// There are two ways to fail. A file that cannot be read, or whose header is not "*VERSION" with
// 1, 2 or 3, returns false. A fault in the contents throws a CXRG_FileError, and whatever was
// added to the mesh before it stays there. The mesh, skeleton and conversion table are borrowed,
// and the last two may be null.
bool CXRG_Loader::Load(CTriangleMesh* _pTriMesh, CStr _FileName, CXW_Skeleton* _pSkel, CRegistry* _pConvTable)
{
	if (!_pTriMesh)
		ThrowError("CXRG_Loader::Load", "_pTriMesh == NULL");
	m_pConvTable = _pConvTable;
	m_pMesh = _pTriMesh;
	m_pSkel = _pSkel;

	// The whole file: the header decides the form, the word stream is read from memory.
	TList_Vector<uint8> lFile;
	try
	{
		CCFile File;
		File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
		const int32 Len = File.Length();
		if (Len < 0 || Len > 0x7ffffff0)
			return false;
		lFile.SetLen(Len);
		if (Len)
			File.Read(lFile.GetBasePtr(), mint(Len));
		File.Close();
	}
	catch (CCException&)
	{
		return false;
	}

	char Word[64];
	int Version = 0;
	const int End = ReadHeader(lFile.GetBasePtr(), lFile.Len(), Word, Version);
	if (End < 0 || strcmp(Word, "*VERSION") != 0)
		return false;
	if (Version != 1 && Version != 2 && Version != 3)
		return false;

	try
	{
		if (Version == 3)
		{
			// One line-end byte follows the number; the words begin after it.
			const int Start = std::min(End + 1, lFile.Len());
			// In "*VERSION 3" and a line feed the number ends at offset 10, so the words start at
			// offset 11. The limit on Start keeps the size from going negative when the file ends
			// right after the number.
			LoadVersion3(_pTriMesh, lFile.GetBasePtr() + Start, lFile.Len() - Start, _pSkel);
		}
		else
		{
			// XRG_Read opens the file again by name, so the copy in memory is no longer needed and
			// is released before the registry tree is built.
			lFile.Clear();
			spCRegistry spRoot = new CRegistry_Dynamic;
			if (!spRoot)
				ThrowMemError("CXRG_Loader::Load");
			spRoot->XRG_Read(_FileName);
			ParseLeadingInt(spRoot->GetValue("VERSION").Str());
			LoadVersion1(_pTriMesh, spRoot, _pSkel);
		}
	}
	catch (CCException& _Ex)
	{
		throw CXRG_FileError(_Ex, _FileName);
	}
	// The weld index only serves the load. LoadVersion1 and LoadVersion3 each begin with a fresh
	// one, so one left behind by a load that threw is never used for the next.
	m_spWeld = nullptr;
	return true;
}

// ---------------------------------------------------------------------------------
// Shared steps
// ---------------------------------------------------------------------------------
CStr CXRG_Loader::GetBoneName(int _iBone) const
{
	if (_iBone < 0 || _iBone >= m_lBoneNames.Len())
		ThrowError("CXRG_Loader::GetBoneName", CStr("Bone number %d out of range (%d bone names)", _iBone, m_lBoneNames.Len()).Str());
	return m_lBoneNames[_iBone];
}

// A weight names its bone by number; the number picks an entry of m_lBoneNames, and that name is
// looked up in the conversion table. The bone names must therefore stand before the meshes whose
// weights use them. A table value of "12,3" gives node 12. A weighted vertex cannot do without the
// table, whereas GetBoneSlots can fall back on the name.
int CXRG_Loader::GetWeightNode(int _iBone) const
{
	const CStr Name = GetBoneName(_iBone);
	CStr Value;
	if (m_pConvTable && m_pConvTable->FindIndex(Name.Str()) != -1)
		Value = m_pConvTable->GetValue(Name.Str());
	if (!m_pConvTable || m_pConvTable->FindIndex(Name.Str()) == -1 || Value.Len() == 0)
		ThrowError("BuildVertex", CStr("Found a bone that has no conversion: %s", Name.Str()).Str());
	// The node is the first integer of the value (up to the first ",").
	const int iNode = ParseLeadingInt(Value.Str());
	if (iNode < 0 || iNode > XRG_MAXNODE)
		ThrowError("BuildVertex", CStr("Invalid node index %d for bone %s (0 .. %d)", iNode, Name.Str(), XRG_MAXNODE).Str());
	return iNode;
}

// The conversion table comes first: "12,3" means rotation slot 12 and move slot 3, and "12" alone
// gives move slot 0. A bone missing from the table has its slots read from its name, in any letter
// case: "Hip_Rot5" gives rotation slot 5 and no move slot (-1), "Hip_Mov2_Rot7" gives move slot 2
// and rotation slot 7.
void CXRG_Loader::GetBoneSlots(CStr _Name, int& _RotSlot, int& _MoveSlot) const
{
	if (m_pConvTable && m_pConvTable->FindIndex(_Name.Str()) != -1)
	{
		const CStr Value = m_pConvTable->GetValue(_Name.Str());
		if (Value.Len())
		{
			_RotSlot = ParseLeadingInt(Value.Str());
			const int iComma = Value.Find(",");
			_MoveSlot = (iComma >= 0) ? ParseLeadingInt(Value.Str() + iComma + 1) : 0;
		}
		else
		{
			// An entry with an empty value does not fall back on the name; the -1 makes the test
			// at the end throw.
			_RotSlot = -1;
			_MoveSlot = 0;
		}
	}
	else
	{
		const CStr Upper = _Name.UpperCase();
		const int iMov = Upper.Find("_MOV");
		const int iRot = Upper.Find("_ROT");
		if (iMov < 0)
		{
			// Everything up to and including the first "_ROT" (all without one).
			const char* pRest = (iRot >= 0) ? Upper.Str() + iRot + 4 : "";
			// A name without "_ROT" leaves an empty text here, so the bone gets rotation slot 0.
			_RotSlot = ParseLeadingInt(pRest);
			_MoveSlot = -1;
		}
		else if (iRot < 0)
			_RotSlot = -1;
		else
		{
			const CStr AfterMov = Upper.Str() + iMov + 4;
			const int iRot2 = AfterMov.Find("_ROT");
			_MoveSlot = ParseLeadingInt(AfterMov.Str());
			_RotSlot = (iRot2 >= 0) ? ParseLeadingInt(AfterMov.Str() + iRot2 + 4) : 0;
		}
	}
	// The value -1 stands for no slot given and gets a message of its own; other negative numbers
	// and slots past the maximum are caught by the range test after it.
	if (_RotSlot == -1)
		ThrowError("BuildBone", "Invalid RotSlot, conversion table faulty or no rotslot specified");
	if (_RotSlot < 0 || _RotSlot > XW_SKELETON_MAXROTSLOT)
		ThrowError("BuildBone", CStr("Invalid rotation slot %d", _RotSlot).Str());
}

CTM_Cluster* CXRG_Loader::GetMaterialCluster(CStr _Material)
{
	if (_Material.Len() > XRG_MAXMATERIALNAME)
		ThrowError("BuildFace", CStr("Too long material name: %s", _Material.Str()).Str());
	return m_pMesh->GetClusterForSurface(_Material);
}

// A negative _PosSqr selects the component test for positions, any other value the squared
// distance. When _bNew comes back true the caller must go on to AddVertexWeights for the same
// cluster, because the weight records run parallel to the vertices.
int CXRG_Loader::FindOrAddVertex(CTM_Cluster* _pCluster, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Normal,
	const CVec2Dfp32& _TV, fp32 _PosSqr, fp32 _Tol, bool& _bNew)
{
	CTM_VertexFrame& Frame0 = _pCluster->m_lFrames[0];
	CTM_TVertexFrame& TFrame0 = _pCluster->m_lTFrames[0];
	if (!m_spWeld)
		m_spWeld = std::make_shared<CMeshWeldIndex>(fp64(_Tol));
	CMeshWeldIndex::CCluster& Weld = m_spWeld->Sync(_pCluster);
	// The limit itself still matches. A NaN compares as false, so a vertex containing one never
	// matches and is added anew each time.
	auto Near = [_Tol](fp32 _a, fp32 _b) { return std::fabs(_a - _b) <= _Tol; };
	// Weights take no part in the match: corners that agree in position, normal and texture
	// coordinate become one vertex, which keeps the weights of the first corner read.
	const int iMatch = m_spWeld->Find(Weld, _Pos, [&](int _iV) {
		const CVec3Dfp32& VP = Frame0.m_lVertices[_iV];
		const CVec3Dfp32& VN = Frame0.m_lNormals[_iV];
		const CVec2Dfp32& VT = TFrame0.m_lTVertices[_iV];
		bool bPos;
		if (_PosSqr >= 0.0f)
		{
			const fp32 dx = VP.k[0] - _Pos.k[0], dy = VP.k[1] - _Pos.k[1], dz = VP.k[2] - _Pos.k[2];
			// This is stricter than a test per component. An offset of 0.00006 on all three axes
			// gives 1.08e-8 and is refused, although each axis alone is within 0.0001.
			bPos = dx * dx + dy * dy + dz * dz <= _PosSqr;
		}
		else
			bPos = Near(VP.k[0], _Pos.k[0]) && Near(VP.k[1], _Pos.k[1]) && Near(VP.k[2], _Pos.k[2]);
		return bPos && Near(VN.k[0], _Normal.k[0]) && Near(VN.k[1], _Normal.k[1]) && Near(VN.k[2], _Normal.k[2]) &&
			Near(VT.k[0], _TV.k[0]) && Near(VT.k[1], _TV.k[1]);
	});
	if (iMatch >= 0)
	{
		_bNew = false;
		return iMatch;
	}

	const int iNew = Frame0.m_lVertices.Len();
	if (iNew >= XRG_MAXCLUSTERVERTICES)
		ThrowError("BuildVertex", CStr("Surface %s has more than %d vertices in one cluster; split the mesh or its material.",
			SurfaceName(m_pMesh, _pCluster), XRG_MAXCLUSTERVERTICES).Str());
	// Each vertex frame and each texture frame gets the new vertex, so that one index means the
	// same vertex in all of them.
	for (int f = 0; f < _pCluster->m_lFrames.Len(); f++)
	{
		AddStepped(_pCluster->m_lFrames[f].m_lVertices, _Pos);
		AddStepped(_pCluster->m_lFrames[f].m_lNormals, _Normal);
	}
	for (int t = 0; t < _pCluster->m_lTFrames.Len(); t++)
		AddStepped(_pCluster->m_lTFrames[t].m_lTVertices, _TV);
	m_spWeld->Insert(Weld, _Pos, iNew);
	// This equals the new length of the vertex list and has to go with the Insert above, so that
	// the index counts the vertex as known.
	Weld.m_nIndexed = iNew + 1;
	_bNew = true;
	return iNew;
}

void CXRG_Loader::AddVertexWeights(CTM_Cluster* _pCluster, const std::vector<std::pair<int, fp32>>& _lWeights)
{
	// Kept: above the threshold, or the vertex's first.
	std::vector<std::pair<int, fp32>> lKept;
	// Because the first weight is kept whatever its size, a vertex with any weights at all ends up
	// with at least one bone. Weights 0.6, 0.0005, 0.4 lose the middle one; 0.0005, 0.6, 0.4 keep
	// all three.
	for (size_t i = 0; i < _lWeights.size(); i++)
		if (_lWeights[i].second > XRG_MINWEIGHT || lKept.empty())
			lKept.push_back(_lWeights[i]);
	// The run-time blends four: the largest four (equal weights in file order), with
	// their sum brought back to the sum of all kept.
	if (lKept.size() > size_t(XRG_MAXINFLUENCES))
	{
		// Must be summed before the list is cut. With 0.4, 0.3, 0.15, 0.1 and 0.05 the total is
		// 1.0 and the largest four make 0.95, so each is multiplied by 1.0 / 0.95 and 0.4 becomes
		// about 0.421.
		fp64 Total = 0.0;
		for (const auto& w : lKept)
			Total += w.second;
		std::stable_sort(lKept.begin(), lKept.end(), [](const auto& _a, const auto& _b) { return _a.second > _b.second; });
		lKept.resize(XRG_MAXINFLUENCES);
		fp64 Kept = 0.0;
		for (const auto& w : lKept)
			Kept += w.second;
		// Without this test a kept sum of zero would divide by zero, and an infinite total would
		// spread into all the weights.
		if (Kept > 0.0 && std::isfinite(Total))
			for (auto& w : lKept)
				w.second = fp32(w.second * (Total / Kept));
	}

	// The influences of a vertex lie in one unbroken run starting here. The limit is tested before
	// the first is added, so a vertex is never stored with only part of its run.
	const int iFirst = _pCluster->m_lBDInfluence.Len();
	if (iFirst + int(lKept.size()) > XRG_MAXCLUSTERINFLUENCES)
		ThrowError("BuildVertex", CStr("More than %d bone influences in cluster %s", XRG_MAXCLUSTERINFLUENCES,
			SurfaceName(m_pMesh, _pCluster)).Str());
	for (const auto& w : lKept)
	{
		CTM_BDInfluence Inf;
		Inf.m_iBone = uint16(w.first);
		Inf.m_Influence = w.second;
		AddStepped(_pCluster->m_lBDInfluence, Inf);
	}
	// One record per new vertex, even with no weights (m_nBones is then 0). Leaving it out would
	// shift the records of all later vertices against the vertex list.
	CTM_BDVertexInfo Info;
	Info.m_Spare = 0;
	Info.m_nBones = uint8(lKept.size());
	Info.m_iBoneInfluence = uint16(iFirst);
	AddStepped(_pCluster->m_lBDVertexInfo, Info);
}

void CXRG_Loader::StoreTriangle(CTM_Cluster* _pCluster, const int _iV[3])
{
	CTM_Triangle Tri;
	// The casts lose nothing, because FindOrAddVertex keeps vertex indices within 16 bits. A
	// triangle whose corners were welded together is stored like any other.
	for (int k = 0; k < 3; k++)
		Tri.m_iV[k] = uint16(_iV[k]);
	AddStepped(_pCluster->m_lTriangles, Tri);
}

void CXRG_Loader::StoreAttachPoint(int _iAttach, const CVec3Dfp32& _Pos)
{
	// The mesh's own skeleton is made on the first attach point if there is none yet. It is
	// separate from m_pSkel, which receives the bone tree.
	if (!m_pMesh->m_spSkeleton)
	{
		m_pMesh->m_spSkeleton = new CXR_Skeleton;
		if (!m_pMesh->m_spSkeleton)
			ThrowMemError("BuildAttachPoint");
	}
	m_pMesh->ApplyAttachPoint(m_pMesh->m_spSkeleton, _iAttach, _Pos);
}

TPtr<CXW_SkeletonBone> CXRG_Loader::NewBone(CStr _Name, const CMat4Dfp32& _Transform)
{
	int RotSlot = 0, MoveSlot = 0;
	GetBoneSlots(_Name, RotSlot, MoveSlot);
	TPtr<CXW_SkeletonBone> spBone = new CXW_SkeletonBone;
	if (!spBone)
		ThrowMemError("BuildBone");
	// The bone is numbered by its rotation slot, not by the ID in the file. BuildBone passes this
	// number on to the physics solids, so they follow the same numbering.
	spBone->m_iBone = RotSlot;
	spBone->m_iRotSlot = RotSlot;
	spBone->m_iMoveSlot = MoveSlot;
	spBone->m_Transform = _Transform;
	return spBone;
}

void CXRG_Loader::StorePhysSolid(const std::vector<CVec3Dfp32>& _lCorners, int _iBone, int _PhysType)
{
	TPtr<CSolid> spSolid = new CSolid;
	if (!spSolid)
		ThrowMemError("BuildPhysSolid");
	spSolid->m_iNode = _iBone;
	// Three corners in a row make one face, and the order of the corners decides which way its
	// plane faces. An incomplete group at the end would be ignored.
	for (size_t i = 0; i + 2 < _lCorners.size(); i += 3)
	{
		CVec3Dfp64 C[3];
		for (int k = 0; k < 3; k++)
			C[k] = CVec3Dfp64(_lCorners[i + k].k[0], _lCorners[i + k].k[1], _lCorners[i + k].k[2]);
		// The plane through the three corners; a face without area has none.
		CVec3Dfp64 N;
		(C[1] - C[0]).CrossProduct(C[2] - C[0], N);
		const fp64 Len = N.Length();
		// Written as a negated comparison so that a NaN length is skipped too, along with zero;
		// dividing by either would give a useless plane.
		if (!(Len > 0.0) || !std::isfinite(Len))
			continue;
		N *= 1.0 / Len;
		CPlane3Dfp64 Plane;
		Plane.Create(N, C[0]);
		spSolid->AddPlane(Plane);
	}
	// The solid's mesh follows from its planes, so this comes after the last AddPlane and before
	// the solid is handed to the model.
	spSolid->UpdateMesh();
	const int n = m_pMesh->m_lSolids.Len();
	m_pMesh->m_lSolids.SetLen(n + 1);
	m_pMesh->m_lSolids[n].Create(spSolid);
	m_pMesh->m_lSolids[n].m_iNode = uint16(_iBone);
	m_pMesh->m_lSolids[n].m_Field2 = uint16(_PhysType);
}

// ---------------------------------------------------------------------------------
// Text form
// ---------------------------------------------------------------------------------
void CXRG_Loader::LoadVersion1(CTriangleMesh* _pTriMesh, const CRegistry* _pRoot, CXW_Skeleton* _pSkel)
{
	m_pMesh = _pTriMesh;
	m_pSkel = _pSkel;
	m_lMaterials.Clear();
	m_lBoneNames.Clear();
	m_spWeld = std::make_shared<CMeshWeldIndex>(fp64(XRG_TEXT_TOLERANCE));
	const int n = _pRoot->GetNumChildren();
	// Entries take effect in file order: a BONENAME has to come before the weights and bones that
	// refer to it by number. Names not tested for here are passed over.
	for (int i = 0; i < n; i++)
	{
		const CRegistry* pChild = _pRoot->GetChild(i);
		const CStr Name = pChild->GetThisName();
		if (Name == "MESH")
			BuildMesh(pChild);
		else if (Name == "BONENAME")
			m_lBoneNames.Add(pChild->GetThisValue());
		else if (Name == "SKELETON")
			BuildSkeleton(pChild);
		else if (Name == "ANIMATEDMESH")
			ThrowError("LoadVersion1", "ANIMATEDMESH export is fucked up and need to be rewritten.");
		MRTC_IncProgress();
	}
}

void CXRG_Loader::BuildMesh(const CRegistry* _pNode)
{
	// In the text form MATERIALID counts from the first MATERIAL of its own mesh, so the list
	// starts empty for each one, and a material must stand before the faces that use it.
	m_lMaterials.Clear();
	const int n = _pNode->GetNumChildren();
	for (int i = 0; i < n; i++)
	{
		const CRegistry* pChild = _pNode->GetChild(i);
		const CStr Name = pChild->GetThisName();
		if (Name == "FACE")
			BuildFace(pChild);
		else if (Name == "MATERIAL")
			m_lMaterials.Add(pChild->GetThisValue());
		if ((i & 255) == 255)
			MRTC_SetProgress(fp32(i) / fp32(n));
	}
}

void CXRG_Loader::BuildFace(const CRegistry* _pNode)
{
	CStr Material;
	// Only the first child can name the material, either directly or by index. With anything else
	// in that place the face goes to the cluster for an empty material name.
	if (_pNode->GetNumChildren())
	{
		const CRegistry* pFirst = _pNode->GetChild(0);
		if (pFirst->GetThisName() == "MATERIAL")
			Material = pFirst->GetThisValue();
		else if (pFirst->GetThisName() == "MATERIALID")
		{
			const int iMaterial = ParseLeadingInt(pFirst->GetThisValue().Str());
			if (iMaterial < 0 || iMaterial >= m_lMaterials.Len())
				ThrowError("BuildFace", CStr("Material index %d out of range (%d materials)", iMaterial, m_lMaterials.Len()).Str());
			Material = m_lMaterials[iMaterial];
		}
	}
	CTM_Cluster* pCluster = GetMaterialCluster(Material);
	if (!pCluster || IntOf(_pNode, "NUMVERTEX") != 3)
		return;

	// The first three corners; a face with fewer is no triangle and adds nothing.
	const CRegistry* lpVertex[3];
	int nVertex = 0;
	for (int i = 0; i < _pNode->GetNumChildren() && nVertex < 3; i++)
		if (_pNode->GetChild(i)->GetThisName() == "VERTEX")
			lpVertex[nVertex++] = _pNode->GetChild(i);
	if (nVertex < 3)
		return;
	int iV[3];
	for (int k = 0; k < 3; k++)
		iV[k] = BuildVertex(pCluster, lpVertex[k]);
	StoreTriangle(pCluster, iV);
}

int CXRG_Loader::BuildVertex(CTM_Cluster* _pCluster, const CRegistry* _pNode)
{
	const CVec3Dfp32 Pos = ParsedOf<CVec3Dfp32>(_pNode, "POSITION");
	const CVec3Dfp32 Normal = ParsedOf<CVec3Dfp32>(_pNode, "NORMAL");
	const CVec2Dfp32 TV = ParsedOf<CVec2Dfp32>(_pNode, "UV");
	bool bNew = false;
	const int iV = FindOrAddVertex(_pCluster, Pos, Normal, TV, -1.0f, XRG_TEXT_TOLERANCE, bNew);
	// A welded corner already has its weight record; adding another would break the match between
	// records and vertices.
	if (!bNew)
		return iV;

	// "bone weight": the bone at the first digit, '-' or '.', the weight after it.
	std::vector<std::pair<int, fp32>> lWeights;
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pNode->GetChild(i);
		if (pChild->GetThisName() != "WEIGHT")
			continue;
		const CStr Value = pChild->GetThisValue();
		const char* p = Value.Str();
		const int Len = Value.Len();
		// For "3 0.75" the bone number starts at 0 and ends at 1, and the rest gives the weight
		// 0.75. A value without a second number gives weight 0.
		const int Pos0 = MRTC_FindNumberStart(p, 0, Len);
		const int iBone = (Pos0 < Len) ? ParseLeadingInt(p + Pos0) : 0;
		const int Pos1 = (Pos0 < Len) ? MRTC_SkipNumber(p, Pos0, Len) : Len;
		fp64 Weight = 0.0;
		if (Pos1 < Len)
			CStrBase::Val_fp8(p + Pos1, &Weight);
		lWeights.push_back({GetWeightNode(iBone), fp32(Weight)});
	}
	AddVertexWeights(_pCluster, lWeights);
	return iV;
}

void CXRG_Loader::BuildSkeleton(const CRegistry* _pNode)
{
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pNode->GetChild(i);
		if (pChild->GetThisName() == "BONE")
		{
			// The bone is built even when there is no skeleton to receive it, because BuildBone
			// also stores the physics solids below it in the mesh. With several BONE entries the
			// last becomes the root.
			TPtr<CXW_SkeletonBone> spBone = BuildBone(pChild, 0);
			if (m_pSkel)
				m_pSkel->m_spRoot = spBone;
		}
		else if (pChild->GetThisName() == "ATTACHPOINT")
			BuildAttachPoint(pChild);
	}
}

TPtr<CXW_SkeletonBone> CXRG_Loader::BuildBone(const CRegistry* _pNode, int _Depth)
{
	// Bones are built by recursion, so the limit keeps a deeply nested file from using up the
	// stack.
	if (_Depth >= XRG_MAXBONEDEPTH)
		ThrowError("BuildBone", CStr("Bones nested deeper than %d", XRG_MAXBONEDEPTH).Str());
	// Called only for its range check; the returned name is dropped, and the slots come from the
	// bone's own NAME.
	GetBoneName(IntOf(_pNode, "ID"));
	CMat4Dfp32 Transform;
	Transform.ParseString(ValueOf(_pNode, "TRANSFORM"));
	TPtr<CXW_SkeletonBone> spBone = NewBone(ValueOf(_pNode, "NAME"), Transform);
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pNode->GetChild(i);
		if (pChild->GetThisName() == "BONE")
			spBone->AddChild(BuildBone(pChild, _Depth + 1));
		else if (pChild->GetThisName() == "PHYSSOLID")
			BuildPhysSolid(pChild, spBone->m_iBone);
	}
	return spBone;
}

void CXRG_Loader::BuildAttachPoint(const CRegistry* _pNode)
{
	StoreAttachPoint(IntOf(_pNode, "ID"), ParsedOf<CVec3Dfp32>(_pNode, "POSITION"));
}

void CXRG_Loader::BuildPhysSolid(const CRegistry* _pNode, int _iBone)
{
	// Faces with NUMVERTEX 3 give their first three corners; others are skipped.
	std::vector<CVec3Dfp32> lCorners;
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		const CRegistry* pFace = _pNode->GetChild(i);
		if (pFace->GetThisName() != "FACE" || IntOf(pFace, "NUMVERTEX") != 3)
			continue;
		CVec3Dfp32 C[3];
		int nC = 0;
		for (int v = 0; v < pFace->GetNumChildren() && nC < 3; v++)
			if (pFace->GetChild(v)->GetThisName() == "VERTEX")
				C[nC++] = ParsedOf<CVec3Dfp32>(pFace->GetChild(v), "POSITION");
		if (nC == 3)
			lCorners.insert(lCorners.end(), C, C + 3);
	}
	StorePhysSolid(lCorners, _iBone, IntOf(_pNode, "TYPE"));
}

// ---------------------------------------------------------------------------------
// Word stream
// ---------------------------------------------------------------------------------
void CXRG_Loader::LoadVersion3(CTriangleMesh* _pTriMesh, const uint8* _pData, int _Size, CXW_Skeleton* _pSkel)
{
	m_lMaterials.Clear();
	m_lBoneNames.Clear();
	if (!_pTriMesh)
		ThrowError("CXRG_Loader::LoadVersion3", "_pTriMesh or _lHiPolys must be non-null");
	m_pMesh = _pTriMesh;
	m_pSkel = _pSkel;
	m_spWeld = std::make_shared<CMeshWeldIndex>(fp64(XRG_BINARY_TOLERANCE));
	CWords W(_pData, _Size);
	W.Skip(2);
	// A 666 read inside a mesh throws CXRG_EndOfData, which leaves all nested readers at once and
	// is caught below as a normal end: what was loaded so far is kept. It is not a CCException, so
	// Load does not take it for a fault.
	try
	{
		for (;;)
		{
			const int32 Tag = W.ReadInt32();
			if (Tag == -1 && W.AtEnd())
				break;
			if (Tag == XRG_TAG_END)
				break;
			switch (Tag)
			{
			case XRG_TAG_MESHES:
			{
				const int n = W.Count(XRG_MINWORDS_MESH);
				for (int i = 0; i < n; i++)
					BuildMesh(W);
				break;
			}
			case XRG_TAG_ANIMATEDMESH:
				if (W.Word() >= 1)
					ThrowError("CXRG_Loader::LoadVersion3", "ANIMATEDMESH export is fucked up and need to be rewritten.");
				break;
			case XRG_TAG_SKELETONS:
			{
				// A file that ends inside its skeleton blocks ends there.
				const int32 n = W.ReadInt32();
				// If the count itself is missing, ReadInt32 gives -1 and the loop does not run.
				for (int i = 0; i < n && !W.AtEnd(); i++)
					BuildSkeleton(W);
				break;
			}
			case XRG_TAG_BONENAME:
				m_lBoneNames.Add(W.String());
				break;
			default:
				ThrowError("CXRG_Loader::LoadVersion3", "Bad tag");
			}
			MRTC_IncProgress();
		}
	}
	catch (CXRG_EndOfData&)
	{
	}
}

void CXRG_Loader::BuildMesh(CWords& _W)
{
	if (_W.Word() != XRG_TAG_MESH)
		ThrowError("CXRG_Loader::BuildMesh", "Bad tag");
	for (;;)
	{
		const int32 Tag = _W.ReadInt32();
		if (Tag == XRG_TAG_MESHEND)
			return;
		if (Tag == XRG_TAG_END)
			throw CXRG_EndOfData();
		// Unlike the outer loop in LoadVersion3, a mesh must be closed by its own tag or by 666,
		// so running out of data here is an error.
		if (Tag == -1 && _W.AtEnd())
			CWords::Truncated();
		switch (Tag)
		{
		case XRG_TAG_MESHNAME:
			// The name is not stored, but it has to be read to reach the next tag.
			_W.String();
			break;
		case XRG_TAG_MATERIAL:
			// In this form the list runs on from mesh to mesh, as only LoadVersion3 clears it;
			// face indices count from the first material of the stream.
			m_lMaterials.Add(_W.String());
			break;
		case XRG_TAG_FACES:
		{
			const int n = _W.Count(XRG_MINWORDS_FACE);
			for (int i = 0; i < n; i++)
			{
				BuildFace(_W);
				if ((i & 255) == 255)
					MRTC_SetProgress(fp32(i) / fp32(n));
			}
			break;
		}
		default:
			ThrowError("CXRG_Loader::BuildMesh", "Bad tag");
		}
	}
}

void CXRG_Loader::BuildFace(CWords& _W)
{
	if (_W.Word() != XRG_TAG_FACE)
		ThrowError("CXRG_Loader::BuildMesh", "Bad tag");
	if (_W.Word() != XRG_TAG_FACEMATERIAL)
		ThrowError("CXRG_Loader::BuildFace", "Bad tag");
	const int iMaterial = _W.Word();
	if (iMaterial < 0 || iMaterial >= m_lMaterials.Len())
		ThrowError("BuildFace", CStr("Material index %d out of range (%d materials)", iMaterial, m_lMaterials.Len()).Str());
	CTM_Cluster* pCluster = GetMaterialCluster(m_lMaterials[iMaterial]);
	if (!pCluster)
		return;
	if (_W.Word() != XRG_TAG_FACEVERTICES)
		ThrowError("CXRG_Loader::BuildFace", "Bad tag");
	if (_W.Word() != 3)
		ThrowError("CXRG_Loader::BuildFace", "Wrong nbr of vertices");
	int iV[3];
	for (int k = 0; k < 3; k++)
		iV[k] = BuildVertex(_W, pCluster);
	StoreTriangle(pCluster, iV);
	_W.Word();
}

int CXRG_Loader::BuildVertex(CWords& _W, CTM_Cluster* _pCluster)
{
	_W.Skip(2);
	const CVec3Dfp32 Pos = _W.Vector();
	const CVec3Dfp32 Normal = _W.Vector();
	CVec2Dfp32 TV;
	TV.k[0] = _W.Float();
	TV.k[1] = _W.Float();
	_W.Word();

	bool bNew = false;
	const int iV = FindOrAddVertex(_pCluster, Pos, Normal, TV, XRG_BINARY_POSSQR, XRG_BINARY_TOLERANCE, bNew);
	if (!bNew)
	{
		// The rest of the record is not read: up to and including its closing 1042.
		for (;;)
		{
			const int32 w = _W.Word();
			if (w == XRG_TAG_VERTEXEND)
				break;
			if (w == XRG_TAG_END)
				throw CXRG_EndOfData();
		}
		return iV;
	}

	std::vector<std::pair<int, fp32>> lWeights;
	// Without weights the word just read is the last of the record. With them come the count, one
	// more word, the weight records and two closing words, which the Skip below passes.
	if (_W.Word() == XRG_TAG_WEIGHTS)
	{
		const int n = _W.Count(XRG_MINWORDS_WEIGHT);
		_W.Word();
		for (int i = 0; i < n; i++)
		{
			if (_W.Word() != XRG_TAG_WEIGHT)
				ThrowError("CXRG_Loader::BuildVertex", "Bad tag");
			const int iBone = _W.Word();
			const fp32 Weight = _W.Float();
			lWeights.push_back({GetWeightNode(iBone), Weight});
		}
		_W.Skip(2);
	}
	AddVertexWeights(_pCluster, lWeights);
	return iV;
}

void CXRG_Loader::BuildSkeleton(CWords& _W)
{
	// An end tag in first place means an empty skeleton; any other first word is dropped. In the
	// loop, words that are neither a bone, an attach point list nor the end tag are passed over
	// one at a time.
	if (_W.ReadInt32() == XRG_TAG_SKELETONEND)
		return;
	// The end of the data ends the block.
	while (!_W.AtEnd())
	{
		const int32 w = _W.ReadInt32();
		if (w == XRG_TAG_SKELETONEND)
			return;
		if (w == XRG_TAG_BONE)
		{
			// BuildBone expects to read the bone tag itself, as it does for child bones, so the
			// tag is put back first.
			_W.Back();
			TPtr<CXW_SkeletonBone> spBone = BuildBone(_W, 0);
			if (m_pSkel)
				m_pSkel->m_spRoot = spBone;
		}
		else if (w == XRG_TAG_ATTACHPOINTS)
		{
			const int n = _W.Count(XRG_MINWORDS_ATTACH);
			for (int i = 0; i < n; i++)
				BuildAttachPoint(_W);
		}
	}
}

TPtr<CXW_SkeletonBone> CXRG_Loader::BuildBone(CWords& _W, int _Depth)
{
	if (_Depth >= XRG_MAXBONEDEPTH)
		ThrowError("BuildBone", CStr("Bones nested deeper than %d", XRG_MAXBONEDEPTH).Str());
	if (_W.Word() != XRG_TAG_BONE)
		ThrowError("CXRG_Loader::BuildBone", "Bad tag");
	_W.Skip(2);
	GetBoneName(_W.Word());
	const CStr Name = _W.String();
	_W.Word();
	CMat4Dfp32 Transform;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			Transform.k[r][c] = _W.Float();
	TPtr<CXW_SkeletonBone> spBone = NewBone(Name, Transform);

	// Physics solids and child bones are both optional but come in this order. A word that is
	// neither ends the bone and has been consumed by this read.
	int32 Tag = _W.Word();
	if (Tag == XRG_TAG_PHYSSOLIDS)
	{
		const int n = _W.Count(XRG_MINWORDS_PHYSSOLID);
		for (int i = 0; i < n; i++)
			BuildPhysSolid(_W, spBone->m_iBone);
		Tag = _W.Word();
	}
	if (Tag == XRG_TAG_CHILDBONES)
	{
		const int n = _W.Count(XRG_MINWORDS_BONE);
		for (int i = 0; i < n; i++)
			spBone->AddChild(BuildBone(_W, _Depth + 1));
		_W.Word();
	}
	return spBone;
}

void CXRG_Loader::BuildAttachPoint(CWords& _W)
{
	_W.Skip(2);
	const int iAttach = _W.Word();
	const CVec3Dfp32 Pos = _W.Vector();
	_W.Word();
	StoreAttachPoint(iAttach, Pos);
}

void CXRG_Loader::BuildPhysSolid(CWords& _W, int _iBone)
{
	if (_W.Word() != XRG_TAG_PHYSSOLID)
		ThrowError("CXRG_Loader::BuildPhysSolid", "Bad tag");
	_W.Word();
	_W.String();
	_W.Word();
	const int PhysType = _W.Word();
	std::vector<CVec3Dfp32> lCorners;
	if (_W.Word() == XRG_TAG_FACES)
	{
		const int n = _W.Count(XRG_MINWORDS_PHYSFACE);
		for (int i = 0; i < n; i++)
		{
			if (_W.Word() != XRG_TAG_FACE)
				ThrowError("CXRG_Loader::BuildPhysFace", "Bad tag");
			_W.Skip(3);
			if (_W.Word() != 3)
				ThrowError("CXRG_Loader::BuildPhysFace", "Wrong nbr of vertices");
			for (int k = 0; k < 3; k++)
			{
				_W.Word();
				lCorners.push_back(_W.Vector());
				// A plane needs only the corner positions. The remaining words and any weights are
				// stepped over to keep the reader in step with the stream.
				_W.Skip(6);
				if (_W.Word() == XRG_TAG_WEIGHTS)
				{
					const int nW = _W.Count(3);
					_W.Word();
					// The product cannot overflow, as Count has just made sure that nW records of
					// three words fit into the data left.
					_W.Skip(nW * 3);
					_W.Skip(2);
				}
			}
		}
		_W.Word();
	}
	StorePhysSolid(lCorners, _iBone, PhysType);
}

// ---------------------------------------------------------------------------------
// The model compile's entry
// ---------------------------------------------------------------------------------
void CTriangleMesh::ReadXRGSource(CStr _FileName, CXW_Skeleton* _pSkel, CRegistry* _pConvTable)
{
	spCXRG_Loader spLoader = new CXRG_Loader;
	if (!spLoader)
		ThrowMemError("ReadXRGSource");
	// Load returning false carries no reason, so the message here gives only the file name; faults
	// in the contents arrive as exceptions from Load and pass straight through.
	if (!spLoader->Load(this, _FileName, _pSkel, _pConvTable))
		ThrowError("ASE_Parse", (CStr("Could not read ") + _FileName).Str());
	spLoader = nullptr;
	// These steps work on the finished model, so they run only after a load that succeeded; any
	// failure above throws before reaching them.
	CalcBounds();
	SortClusters();
	Bones_Apply(this, _pSkel, CStr());
}
