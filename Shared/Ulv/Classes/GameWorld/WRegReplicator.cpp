/*
 * Packs the difference between a registry tree and a mirror of it into a compact byte record, and
 * applies such a record to another tree. A node's record is a flag byte followed by name, value,
 * child count and child entries, in that order, each present only if its flag is set; a child
 * entry is an index byte and the child's own record. Packing pairs children with the mirror's by
 * index and sends a node without a counterpart in full. Text travels as the changed bytes alone,
 * so the receiving tree must hold what the mirror holds or the result is wrong. Unpacking walks
 * the record twice with the same reader, first to check it and then to change the tree.
 */
#include "WRegReplicator.h"

#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The low four bits say which parts follow. Bits 4 to 6 hold the value's type minus one, so type 3
// is stored as 0x20. MAX_DELTALEN is the largest number one byte can hold, since lengths, child
// counts and indices are each sent as a single byte.
enum
{
	FLAG_NAME = 0x1,
	FLAG_VALUE = 0x2,
	FLAG_NUMCHILDREN = 0x4,
	FLAG_CHILDREN = 0x8,
	MAX_DELTALEN = 255,
};

// A value's bytes as the delta carries them: 8-bit text without its terminator, wide
// text as two little-endian bytes a character, binary as it is.
std::vector<uint8> TextBytes(const CStr& _s)
{
	std::vector<uint8> l;
	if (_s.IsUnicode())
	{
		const wchar* p = _s.StrW();
		for (int i = 0; p && p[i]; i++)
		{
			// Low byte first: 0x0141 goes out as 0x41, 0x01. CDeltaReader::Node joins the pairs in
			// the same order.
			l.push_back(uint8(p[i]));
			l.push_back(uint8(p[i] >> 8));
		}
	}
	else if (const char* p = _s.Str())
		l.assign(p, p + strlen(p));
	return l;
}

std::vector<uint8> NameBytes(const CRegistry* _pReg) { return _pReg ? TextBytes(_pReg->GetThisName()) : std::vector<uint8>(); }

std::vector<uint8> ValueBytes(const CRegistry* _pReg)
{
	// A missing node counts as empty, so a delta against it carries the whole value.
	if (!_pReg)
		return std::vector<uint8>();
	if (_pReg->GetType() == REGISTRY_TYPE_DATA)
	{
		TList_Vector<uint8> lData = _pReg->GetThisValued();
		return std::vector<uint8>(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len());
	}
	return TextBytes(_pReg->GetThisValue());
}

// Writes the text delta from _Old to _New; 0 when nothing is written.
int TextDelta(const std::vector<uint8>& _New, const std::vector<uint8>& _Old, bool _bForce, uint8* _pOut)
{
	// The output is start, count and new total length, one byte each, then the changed bytes.
	// CDeltaReader::Text reads the same layout.
	const int n = int(_New.size());
	const int o = int(_Old.size());
	int Start = 0;
	int Count = 0;
	if (o == 0)
	{
		// Empty to empty is no change. When forced it still writes 0, 0, 0, which lets the caller
		// announce an empty value of a new type.
		if (n == 0 && !_bForce)
			return 0;
		Count = n;
	}
	else if (n == 0)
		Count = 0;
	else if (n == o)
	{
		// With equal lengths both ends are trimmed: "abcd" to "abXd" stops at Start 2 and Last 2,
		// giving 2, 1, 4, 'X'. A forced delta of equal texts runs Start up to n, which leaves
		// Count 0 and a header of three bytes.
		while (Start < n && _New[Start] == _Old[Start])
			Start++;
		if (Start == n && !_bForce)
			return 0;
		int Last = n - 1;
		while (Last > Start && _New[Last] == _Old[Last])
			Last--;
		Count = (Last >= Start) ? Last - Start + 1 : 0;
	}
	else
	{
		// With different lengths only the common front is kept, and the rest is sent. "abc" to
		// "abXYZ" gives start 2, count 3, total 5; "abcd" to "ab" gives 2, 0, 2, where the total
		// alone makes the reader cut the text.
		const int Shorter = (n < o) ? n : o;
		while (Start < Shorter && _New[Start] == _Old[Start])
			Start++;
		Count = n - Start;
	}
	// These casts lose nothing only because callers pass _New through TooLong first. Start and
	// Count never exceed its length.
	_pOut[0] = uint8(Start);
	_pOut[1] = uint8(Count);
	_pOut[2] = uint8(n);
	if (Count)
		memcpy(_pOut + 3, _New.data() + Start, size_t(Count));
	return 3 + Count;
}

bool TooLong(const std::vector<uint8>& _Bytes, const CRegistry* _pReg, const char* _pWhat)
{
	if (_Bytes.size() <= MAX_DELTALEN)
		return false;
	LogToSystemLog(CStr("(::PackDeltaRegistry_r) The %s of %s holds %d bytes, more than a delta carries: left out.", _pWhat,
		_pReg->GetThisName().Str() ? _pReg->GetThisName().Str() : "", int(_Bytes.size())));
	return true;
}

// The value in full (_bForce) or as a change from the mirror's; 0 when nothing is
// written. Types outside 1-5 are reported and packed as nothing.
int PackValue(const CRegistry* _pReg, const CRegistry* _pMirror, bool _bForce, uint8* _pOut)
{
	const int Type = _pReg->GetType();
	switch (Type)
	{
	case REGISTRY_TYPE_STR:
	case REGISTRY_TYPE_STRW:
	case REGISTRY_TYPE_DATA:
	{
		const std::vector<uint8> New = ValueBytes(_pReg);
		// A value that is too long is logged and returns 0, the same as an unchanged one, so its
		// flag stays clear and the receiver keeps what it has.
		if (TooLong(New, _pReg, "value"))
			return 0;
		return TextDelta(New, _pMirror ? ValueBytes(_pMirror) : std::vector<uint8>(), _bForce, _pOut);
	}
	case REGISTRY_TYPE_INT32:
	{
		const int32 v = _pReg->GetThisValuei();
		if (_pMirror && !_bForce && _pMirror->GetThisValuei() == v)
			return 0;
		MRTC_StoreLE32(_pOut, uint32(v));
		return 4;
	}
	case REGISTRY_TYPE_FP32:
	{
		const fp32 v = _pReg->GetThisValuef();
		uint32 Bits;
		// Compared and sent as raw bits, not as numbers: 0.0 to -0.0 is then a change, and a NaN
		// that stays the same is not resent each time.
		memcpy(&Bits, &v, 4);
		if (_pMirror && !_bForce)
		{
			const fp32 Old = _pMirror->GetThisValuef();
			uint32 OldBits;
			memcpy(&OldBits, &Old, 4);
			if (OldBits == Bits)
				return 0;
		}
		MRTC_StoreLE32(_pOut, Bits);
		return 4;
	}
	default:
		ConsoleWriteL(CStr("(::PackDeltaRegistry_r) Unsupported registry data-type: %d", Type));
		return 0;
	}
}
} // namespace

int PackDeltaUpdate_r(const CRegistry* _pReg, const CRegistry* _pMirror, uint8* _pOut, int _PassThrough, int _RoomLeft,
	int _Depth)
{
	// Room is tested once on entry, before a byte is written. A node's own part can reach 1 + 258
	// + 258 + 2 = 519 bytes besides its children, which this margin has to cover. The 0 returned
	// here looks to the caller just like "nothing changed".
	if (_RoomLeft <= REGDELTA_MINROOM)
		return 0;
	uint8 Flags = 0;
	// Byte 0 is kept free for the flags, which are known only once all the parts are packed.
	int Pos = 1;
	const int Type = _pReg->GetType();
	const int nChildren = _pReg->GetNumChildren();
	int nSent = nChildren;
	if (nSent > MAX_DELTALEN)
	{
		LogToSystemLog(CStr("(::PackDeltaRegistry_r) %s has %d children, more than a delta carries: those past %d left out.",
			_pReg->GetThisName().Str() ? _pReg->GetThisName().Str() : "", nChildren, int(MAX_DELTALEN)));
		nSent = MAX_DELTALEN;
	}

	const std::vector<uint8> Name = NameBytes(_pReg);
	const bool bNameFits = !TooLong(Name, _pReg, "name");
	if (_pMirror)
	{
		if (bNameFits)
		{
			const int n = TextDelta(Name, NameBytes(_pMirror), false, _pOut + Pos);
			if (n)
				Flags |= FLAG_NAME;
			Pos += n;
		}
		const bool bSameType = _pMirror->GetType() == Type;
		// A value whose type changed goes in full, as a change from nothing.
		const int n = PackValue(_pReg, bSameType ? _pMirror : nullptr, !bSameType, _pOut + Pos);
		// A forced text or binary value writes at least its three header bytes, so 0 is legitimate
		// here only if the value was too long and left out.
		if (!bSameType && n == 0 && Type >= REGISTRY_TYPE_STR && Type <= REGISTRY_TYPE_DATA && ValueBytes(_pReg).size() <= MAX_DELTALEN)
			ThrowError_static("PackDeltaUpdate_r", "Internal error.");
		if (n)
		{
			Flags |= FLAG_VALUE | uint8(((Type - 1) & 7) << 4);
			Pos += n;
		}
		const int nMirror = _pMirror->GetNumChildren();
		// Both counts are capped before they are compared, so 300 children on each side count as
		// equal and the count is not resent.
		if (nSent != (nMirror > MAX_DELTALEN ? MAX_DELTALEN : nMirror))
		{
			_pOut[Pos++] = uint8(nSent);
			Flags |= FLAG_NUMCHILDREN;
		}
		if (nSent > 0)
		{
			// The entry count is reserved now and filled in after the loop. If no child wrote
			// anything, Pos falls back to this byte and the section vanishes from the record.
			const int iCountPos = Pos++;
			int nWritten = 0;
			for (int i = 0; i < nSent; i++)
			{
				// The index is written ahead of the child's record but kept only if the child
				// packs something; otherwise Pos stays put and the next child overwrites it.
				_pOut[Pos] = uint8(i);
				// A child past the mirror's end has no counterpart and is packed in full through
				// the branch for a missing mirror.
				const CRegistry* pMirrorChild = (i < nMirror) ? _pMirror->GetChild(i) : nullptr;
				const int n = PackDeltaUpdate_r(_pReg->GetChild(i), pMirrorChild, _pOut + Pos + 1, _PassThrough,
					_RoomLeft - Pos - 1, _Depth + 1);
				if (n)
				{
					Pos += 1 + n;
					nWritten++;
				}
			}
			if (nWritten > 0)
			{
				_pOut[iCountPos] = uint8(nWritten);
				Flags |= FLAG_CHILDREN;
			}
			else
				Pos = iCountPos;
		}
	}
	else
	{
		// The type bits are set even if no value follows. The reader looks at them only under
		// FLAG_VALUE.
		Flags |= uint8(((Type - 1) & 7) << 4);
		if (bNameFits)
		{
			const int n = TextDelta(Name, std::vector<uint8>(), false, _pOut + Pos);
			if (n)
				Flags |= FLAG_NAME;
			Pos += n;
		}
		// An empty 8-bit text is what a new node on the client holds already; an empty
		// value of another type is sent, or the client would keep the wrong type.
		const int n = PackValue(_pReg, nullptr, Type != REGISTRY_TYPE_STR, _pOut + Pos);
		if (n)
		{
			Flags |= FLAG_VALUE;
			Pos += n;
		}
		if (nSent > 0)
		{
			// Both count bytes stay even when no child packs anything: three blank children give 3
			// and 0, and the receiver still creates three nodes.
			_pOut[Pos++] = uint8(nSent);
			Flags |= FLAG_NUMCHILDREN | FLAG_CHILDREN;
			const int iCountPos = Pos++;
			int nWritten = 0;
			for (int i = 0; i < nSent; i++)
			{
				_pOut[Pos] = uint8(i);
				const int n = PackDeltaUpdate_r(_pReg->GetChild(i), nullptr, _pOut + Pos + 1, _PassThrough, _RoomLeft - Pos - 1,
					_Depth + 1);
				if (n)
				{
					Pos += 1 + n;
					nWritten++;
				}
			}
			_pOut[iCountPos] = uint8(nWritten);
		}
	}
	// Nothing to say about this node or anything below it. The 0 makes the parent drop the index
	// byte it had written for it.
	if (Flags == 0)
		return 0;
	_pOut[0] = Flags;
	return Pos;
}

namespace
{
// One walk over a node record: with _pNode null it only checks the record against the
// bytes and the shape of the tree it would change (_pShape, null for a node that would
// be new); otherwise it applies the record to _pNode.
class CDeltaReader
{
	const uint8* m_pData;
	int m_Left;
	int m_Pos;

	[[noreturn]] static void Corrupt() { ThrowError_static("::UnpackDeltaRegistry_r", "Corrupt registry delta."); }

public:
	CDeltaReader(const uint8* _pData, int _Left) : m_pData(_pData), m_Left(_Left), m_Pos(0) {}
	int Pos() const { return m_Pos; }

	uint8 Byte()
	{
		// Every read is checked against the bytes left, so a record cut short throws instead of
		// reading past the buffer.
		if (m_Pos >= m_Left)
			Corrupt();
		return m_pData[m_Pos++];
	}
	uint32 Word()
	{
		if (m_Pos + 4 > m_Left)
			Corrupt();
		const uint32 v = MRTC_LoadLE32(m_pData + m_Pos);
		m_Pos += 4;
		return v;
	}
	// A text delta applied to _Old.
	std::vector<uint8> Text(const std::vector<uint8>& _Old)
	{
		const int Start = Byte();
		const int Count = Byte();
		const int Total = Byte();
		// The first test keeps the copy inside the resized text, the second keeps it inside the
		// input.
		if (Start + Count > Total || m_Pos + Count > m_Left)
			Corrupt();
		// Starting from the old text, the resize cuts it or pads it with zeros, then the changed
		// bytes go over it. "abcd" with 2, 1, 4, 'X' becomes "abXd".
		std::vector<uint8> New = _Old;
		New.resize(size_t(Total), 0);
		if (Count)
			memcpy(New.data() + Start, m_pData + m_Pos, size_t(Count));
		m_Pos += Count;
		return New;
	}

	// _pShape supplies the old texts and child counts and is only read. In the applying walk it is
	// the same node as _pNode, so each old text is taken before the node is changed. Parts must be
	// read in the order PackDeltaUpdate_r writes them, as nothing in the record marks where one
	// ends.
	void Node(CRegistry* _pNode, const CRegistry* _pShape, int _Depth)
	{
		// The nesting comes from the data, so this limit is what bounds the recursion.
		if (_Depth > REGDELTA_MAXDEPTH)
			Corrupt();
		const uint8 Flags = Byte();
		// Marks each node the record passes through, including parents whose own name and value
		// stay the same.
		if (_pNode)
			_pNode->SetThisUserFlags(1);
		if (Flags & FLAG_NAME)
		{
			const std::vector<uint8> Name = Text(NameBytes(_pShape));
			if (_pNode)
				_pNode->RenameThisKey(std::string(Name.begin(), Name.end()).c_str());
		}
		if (Flags & FLAG_VALUE)
		{
			// Undoes the packer's minus one. Three bits can express types 1 to 8, so those above
			// REGISTRY_TYPE_DATA are refused before the switch.
			const int Type = ((Flags >> 4) & 7) + 1;
			if (Type > REGISTRY_TYPE_DATA)
				ThrowError_static("::UnpackDeltaRegistry_r", CStr("Unsupported registry data-type: %d", Type).Str());
			// A delta against the value as the client holds it.
			const std::vector<uint8> Old = (_pShape && _pShape->GetType() == Type) ? ValueBytes(_pShape) : std::vector<uint8>();
			switch (Type)
			{
			case REGISTRY_TYPE_STR:
			{
				std::vector<uint8> New = Text(Old);
				if (_pNode)
					_pNode->SetThisKey(std::string(New.begin(), New.end()).c_str());
				break;
			}
			case REGISTRY_TYPE_STRW:
			{
				std::vector<uint8> New = Text(Old);
				if (_pNode)
				{
					// The extra zero element terminates the text. Six bytes make three characters
					// in a buffer of four, and an odd last byte is ignored.
					std::vector<wchar> Wide(New.size() / 2 + 1, 0);
					for (size_t i = 0; i + 1 < New.size(); i += 2)
						Wide[i / 2] = wchar(New[i] | (New[i + 1] << 8));
					_pNode->SetThisKey(Wide.data());
				}
				break;
			}
			case REGISTRY_TYPE_INT32:
			{
				const int32 v = int32(Word());
				if (_pNode)
					_pNode->SetThisKeyi(v);
				break;
			}
			case REGISTRY_TYPE_FP32:
			{
				const uint32 Bits = Word();
				fp32 v;
				memcpy(&v, &Bits, 4);
				if (_pNode)
					_pNode->SetThisKeyf(v);
				break;
			}
			default:
			{
				std::vector<uint8> New = Text(Old);
				if (_pNode)
					_pNode->SetThisKeyd(New.data(), int(New.size()));
				break;
			}
			}
		}
		// The count that child indices are checked against: the node's present one, unless the
		// record brings a new one. The checking walk resizes nothing, so it has to carry the
		// number along.
		int nChildren = _pShape ? _pShape->GetNumChildren() : 0;
		if (Flags & FLAG_NUMCHILDREN)
		{
			// Children kept by a resize keep their state; those added are empty.
			nChildren = Byte();
			if (_pNode)
				_pNode->SetNumChildren(nChildren);
		}
		if (Flags & FLAG_CHILDREN)
		{
			const int n = Byte();
			for (int e = 0; e < n; e++)
			{
				const int iChild = Byte();
				if (iChild >= nChildren)
					ThrowError_static("::UnpackDeltaRegistry_r", CStr("Invalid child-index: %d/%d", iChild, nChildren).Str());
				const CRegistry* pShapeChild = nullptr;
				if (_pNode)
					pShapeChild = _pNode->GetChild(iChild);
				else if (_pShape && iChild < _pShape->GetNumChildren())
					pShapeChild = _pShape->GetChild(iChild);
				Node(_pNode ? _pNode->GetChild(iChild) : nullptr, pShapeChild, _Depth + 1);
			}
		}
	}
};
} // namespace

int UnpackDeltaRegistry_r(CRegistry* _pReg, const uint8* _pData, int _Left, int _Depth)
{
	// Checked whole first, so a bad delta changes nothing.
	CDeltaReader Check(_pData, _Left);
	Check.Node(nullptr, _pReg, _Depth);
	// A fresh reader, because the checking one stands at the end of the record. Its final position
	// is the number of bytes used, so a caller can continue with whatever follows.
	CDeltaReader Apply(_pData, _Left);
	Apply.Node(_pReg, _pReg, _Depth);
	return Apply.Pos();
}
