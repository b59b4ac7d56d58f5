// The power-of-two block allocator: size-class lists, split trees, the search for the
// block unused longest and the integrity walk.
#include "Raster/MRC_Pow2Alloc.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"

namespace
{
// The frame counter starts here and wraps back to POW2_TIME_RESTART past POW2_TIME_MAX.
constexpr int32 POW2_TIME_START = 1234;
// Well under the int32 limit, so the increment in NextFrame cannot overflow before it is compared
// with this bound.
constexpr int32 POW2_TIME_MAX = 0x7F000000;
constexpr int32 POW2_TIME_RESTART = 123;
// The largest side class: 2^7 = 128 units.
constexpr int POW2_MAXLOG = 7;

// The list index of a block's size: the width's logarithm in the low three bits, the height's
// above them. A 64 x 32 block gives 6 + 8 * 5 = 46. Lock and CheckIntegrity compute the same index
// as wc + 8 * hc, so the three must change together.
int SizeClassOf(int _w, int _h)
{
	return Log2(int32(_w)) + 8 * Log2(int32(_h));
}
} // namespace

// An unlinked, unowned, unsplit node. Time 0 lies below any value the frame counter takes, so a
// new node counts as very old and Lock can hand it out in the very frame it was made.
CPow2Node::CPow2Node()
	: m_x(0), m_y(0), m_w(0), m_h(0), m_iNext(-1), m_iPrev(-1), m_iParent(-1), m_iSizeClass(-1), m_Time(0),
	  m_iHeap(-1), m_User(-1)
{
	m_iChild[0] = -1;
	m_iChild[1] = -1;
}

// Until Create has run there are no IDs, so GetBlock raises for any ID, and the node ID heap is
// null, which FreeNodeIDs reports as 0.
CPow2Alloc::CPow2Alloc()
	: m_nHeaps(0), m_HeapSize(0), m_HeapSizeLog2(0), m_Unit(0.0f), m_nIDs(0), m_Now(POW2_TIME_START),
	  m_CycleTotal(0.0f), m_nCalls(0), m_nTouched(0), m_nSearches(0), m_UserValue(0)
{
	for (int c = 0; c < POW2_NUMCLASSES; c++)
	{
		m_iClassHead[c] = -1;
		m_iClassTail[c] = -1;
	}
}

CPow2Alloc::~CPow2Alloc()
{
}

// Does nothing here. ReleaseUser calls it last, when the ID's map entry and the node's owner are
// already cleared.
void CPow2Alloc::OnFree(int)
{
}

// ---------------------------------------------------------------------------------
// Size-class lists: head is the most recently used node, tail the least recent.
// ---------------------------------------------------------------------------------
void CPow2Alloc::Link(int _iNode)
{
	// Pushes the node on the front of its class list. It must be in no list and have its size
	// class set; a leftover link raises, as it would corrupt the other list.
	CPow2Node& Node = m_lNodes[_iNode];
	if (Node.m_iNext != -1)
		ThrowError_static("CPow2Alloc::Link", "Node already linked. (iNodeNext != -1)");
	if (Node.m_iPrev != -1)
		ThrowError_static("CPow2Alloc::Link", "Node already linked. (iNodePrev != -1)");
	const int c = Node.m_iSizeClass;
	Node.m_iNext = m_iClassHead[c];
	if (m_iClassHead[c] >= 0)
		m_lNodes[m_iClassHead[c]].m_iPrev = int16(_iNode);
	m_iClassHead[c] = int16(_iNode);
	// The first node of an empty list is both head and tail.
	if (m_iClassTail[c] < 0)
		m_iClassTail[c] = int16(_iNode);
}

void CPow2Alloc::Unlink(int _iNode)
{
	CPow2Node& Node = m_lNodes[_iNode];
	const int c = Node.m_iSizeClass;
	// A node with no links is in its list only when it is the list's one entry.
	if (Node.m_iPrev < 0 && m_iClassHead[c] != _iNode)
		return;
	// Each neighbour takes over the node's link to the other side; where there is no neighbour,
	// the list's head or tail moves instead.
	if (Node.m_iPrev >= 0)
		m_lNodes[Node.m_iPrev].m_iNext = Node.m_iNext;
	else
		m_iClassHead[c] = Node.m_iNext;
	if (Node.m_iNext >= 0)
		m_lNodes[Node.m_iNext].m_iPrev = Node.m_iPrev;
	else
		m_iClassTail[c] = Node.m_iPrev;
	// Link raises on a node that still has a link, so both are cleared here.
	Node.m_iPrev = -1;
	Node.m_iNext = -1;
}

void CPow2Alloc::MoveToTail(int _iNode)
{
	// Makes the node the first candidate of its size, since Lock looks at nothing but the tails.
	const int c = m_lNodes[_iNode].m_iSizeClass;
	if (m_iClassTail[c] == _iNode)
		return;
	Unlink(_iNode);
	CPow2Node& Node = m_lNodes[_iNode];
	// The tail is read again after Unlink.
	Node.m_iPrev = m_iClassTail[c];
	if (m_iClassTail[c] >= 0)
		m_lNodes[m_iClassTail[c]].m_iNext = int16(_iNode);
	m_iClassTail[c] = int16(_iNode);
	if (m_iClassHead[c] < 0)
		m_iClassHead[c] = int16(_iNode);
}

void CPow2Alloc::MoveToHead(int _iNode)
{
	const int c = m_lNodes[_iNode].m_iSizeClass;
	if (m_iClassHead[c] == _iNode)
		return;
	// Unlink has to come first: Link accepts only a node without links.
	Unlink(_iNode);
	Link(_iNode);
}

// Stamps the node and its parents with the current frame, moving each to the head of
// its list; stops at the first node already stamped this frame (its parents are too).
void CPow2Alloc::Touch(int _iNode)
{
	// The parents must be stamped along with the leaf: if one kept an old time, Lock could pick it
	// as a larger block and Assign would release the leaf below it. Moving each node to the head
	// as it gets the newest time also keeps every list sorted from newest to oldest.
	while (_iNode >= 0 && m_lNodes[_iNode].m_Time < m_Now)
	{
		MoveToHead(_iNode);
		m_lNodes[_iNode].m_Time = m_Now;
		m_nTouched++;
		_iNode = m_lNodes[_iNode].m_iParent;
	}
}

// ---------------------------------------------------------------------------------
// Nodes and split trees
// ---------------------------------------------------------------------------------
int CPow2Alloc::FreeNodeIDs() const
{
	if (!m_spNodeIDs)
		return 0;
	return m_spNodeIDs->GetRequestedCapacity() - m_spNodeIDs->GetNumAllocated();
}

int CPow2Alloc::CreateNode(const CRct& _Rect, int _iParent, int _iHeap)
{
	// Builds the node aside and stores it only once an ID is secured, so running out of nodes
	// changes no list. Returns -1 in that case.
	CPow2Node Node;
	// Eight bits are enough because Create limits heaps to 128 units: a side is at most 128 and a
	// position at most 127.
	Node.m_x = uint8(_Rect.x0);
	Node.m_y = uint8(_Rect.y0);
	Node.m_w = uint8(_Rect.GetWidth());
	Node.m_h = uint8(_Rect.GetHeight());
	Node.m_iSizeClass = int16(SizeClassOf(_Rect.GetWidth(), _Rect.GetHeight()));
	Node.m_iParent = int16(_iParent);
	Node.m_iHeap = _iHeap;

	// A growable ID heap raises when asked past its capacity: ask only when one is free.
	const int iNode = (FreeNodeIDs() > 0) ? m_spNodeIDs->AllocID() : -1;
	if (iNode < 0 || iNode >= m_lNodes.Len())
	{
		// An ID beyond the node array is handed back.
		if (iNode >= 0)
			m_spNodeIDs->FreeID(iNode);
		if (FreeNodeIDs() > 0)
			ConsoleWriteL("(CPow2Alloc::CreateNode) INTERNAL ERROR!");
		ConsoleWriteL("(CPow2Alloc::CreateNode) Out of nodes!");
		return -1;
	}
	m_lNodes[iNode] = Node;
	// Link puts the node at the head, then MoveToTail takes it to the other end, where its time of
	// 0 belongs in a list sorted by time.
	Link(iNode);
	MoveToTail(iNode);
	return iNode;
}

// Splits the node until a block of exactly the wanted size remains, always going on into the first
// half, so the result keeps the node's corner. Getting 32 x 64 from 128 x 128 goes through 64 x
// 128 and 32 x 128: three splits and six new nodes, with the second half of each split left as a
// free block. The node must have no owner and no children.
int CPow2Alloc::CreateLeaf(int _iNode, int _wLog, int _hLog)
{
	const int w = 1 << _wLog;
	const int h = 1 << _hLog;
	const CPow2Node Node = m_lNodes[_iNode];
	if (Node.m_w < w || Node.m_h < h)
		ThrowError_static("CPow2Alloc::CreateLeaf",
			CStr("Internal error. (%dx%d does not fit into %dx%d)", w, h, int(Node.m_w), int(Node.m_h)).Str());
	// An exact fit ends the recursion, or returns the node itself without a split.
	if (Node.m_w == w && Node.m_h == h)
		return _iNode;

	// Halve across the width while it is too wide, then across the height.
	const int x = Node.m_x, y = Node.m_y, nw = Node.m_w, nh = Node.m_h;
	CRct R1, R2;
	int ExpectW, ExpectH;
	if (w < nw)
	{
		R1 = CRct(x, y, x + nw / 2, y + nh);
		R2 = CRct(x + nw / 2, y, x + nw, y + nh);
		ExpectW = nw / 2;
		ExpectH = nh;
	}
	else if (h < nh)
	{
		R1 = CRct(x, y, x + nw, y + nh / 2);
		R2 = CRct(x, y + nh / 2, x + nw, y + nh);
		ExpectW = nw;
		ExpectH = nh / 2;
	}
	else
		ThrowError_static("CPow2Alloc::CreateLeaf", "Can't be here.");

	if (R1.GetWidth() != ExpectW)
		LogToSystemLog("Width missmatch R1!");
	if (R1.GetHeight() != ExpectH)
		LogToSystemLog("Height missmatch R1!");
	if (R2.GetWidth() != ExpectW)
		LogToSystemLog("Width missmatch R2!");
	if (R2.GetHeight() != ExpectH)
		LogToSystemLog("Height missmatch R2!");
	const CRct Area(x, y, x + nw, y + nh);
	if (R1.x0 < Area.x0 || R1.y0 < Area.y0 || R1.x1 > Area.x1 || R1.y1 > Area.y1 || R2.x0 < Area.x0 ||
		R2.y0 < Area.y0 || R2.x1 > Area.x1 || R2.y1 > Area.y1)
		ThrowError_static("CPow2Alloc::CreateLeaf", "R1 or R2 not inside.");

	const int iChild0 = CreateNode(R1, _iNode, Node.m_iHeap);
	const int iChild1 = CreateNode(R2, _iNode, Node.m_iHeap);
	// One half may exist without the other; ReleaseSubtree ignores -1, so both are passed and the
	// node becomes a leaf again. When a deeper split fails, the splits above it stay and their
	// halves remain free blocks.
	if (iChild0 < 0 || iChild1 < 0)
	{
		ReleaseSubtree(iChild0);
		ReleaseSubtree(iChild1);
		m_lNodes[_iNode].m_iChild[0] = -1;
		m_lNodes[_iNode].m_iChild[1] = -1;
		return -1;
	}
	m_lNodes[_iNode].m_iChild[0] = int16(iChild0);
	m_lNodes[_iNode].m_iChild[1] = int16(iChild1);
	return CreateLeaf(iChild0, _wLog, _hLog);
}

// Takes a leaf's block from its owner: the heap usage loses its area, the owner's map
// entry is cleared and the owner is told.
void CPow2Alloc::ReleaseUser(int _iNode)
{
	CPow2Node& Node = m_lNodes[_iNode];
	// Free leaves and split nodes have no owner, so callers need not check first.
	const int User = Node.m_User;
	if (User < 0)
		return;
	m_lHeapUsage[Node.m_iHeap] -= int(Node.m_w) * int(Node.m_h);
	if (User < m_lIDMap.Len())
		m_lIDMap[User] = -1;
	Node.m_User = -1;
	OnFree(User);
}

void CPow2Alloc::ReleaseChildren(int _iNode)
{
	// Turns a split node back into a free leaf. The node keeps its place in its list and its time;
	// every owner below it loses its block through ReleaseUser.
	const int iChild0 = m_lNodes[_iNode].m_iChild[0];
	const int iChild1 = m_lNodes[_iNode].m_iChild[1];
	ReleaseSubtree(iChild0);
	ReleaseSubtree(iChild1);
	m_lNodes[_iNode].m_iChild[0] = -1;
	m_lNodes[_iNode].m_iChild[1] = -1;
}

// Removes a node and all below it, children first, and gives their IDs back. A negative index is
// ignored.
void CPow2Alloc::ReleaseSubtree(int _iNode)
{
	if (_iNode < 0)
		return;
	if (!m_lNodes[_iNode].IsSplit())
	{
		if (m_lNodes[_iNode].m_User >= 0)
		{
			ReleaseUser(_iNode);
			MoveToTail(_iNode);
		}
	}
	else
		ReleaseChildren(_iNode);
	// Must precede the reset, which wipes the links and size class that Unlink needs; otherwise
	// neighbours would still point at a node whose ID can be reused.
	Unlink(_iNode);
	m_lNodes[_iNode] = CPow2Node();
	m_spNodeIDs->FreeID(_iNode);
}

// Gives the block, or a part of it, to _ID. Whatever held it goes first, children or owner,
// because CreateLeaf overwrites the child links. Returns -1 when the nodes run out, and the former
// owners have lost their blocks even then.
int CPow2Alloc::Assign(int _iNode, int _ID, int _wLog, int _hLog)
{
	if (m_lNodes[_iNode].IsSplit())
		ReleaseChildren(_iNode);
	ReleaseUser(_iNode);
	const int iLeaf = CreateLeaf(_iNode, _wLog, _hLog);
	if (iLeaf < 0)
		return -1;
	CPow2Node& Leaf = m_lNodes[iLeaf];
	// Counted in square units, 2048 for a 32 x 64 leaf; ReleaseUser subtracts the same product.
	m_lHeapUsage[Leaf.m_iHeap] += int(Leaf.m_w) * int(Leaf.m_h);
	Leaf.m_User = _ID;
	// The ID map does not hold the new block yet at this point: GetBlock stores it after Lock
	// returns.
	OnAssign(_ID, iLeaf);
	// Brings the leaf and its parents to age 0, which keeps later searches of this frame away from
	// them.
	Touch(iLeaf);
	return iLeaf;
}

// Frees split trees that have gone unused until at least POW2_NODERESERVE node IDs are
// free: first the oldest split node among the list tails, one at a time; when no tail
// is old enough, every split node of at least two frames' age from each tail on.
bool CPow2Alloc::KeepNodeReserve()
{
	while (FreeNodeIDs() < POW2_NODERESERVE)
	{
		int iBest = -1;
		// With the strict comparison below, only nodes of age 2 or more qualify, so trees used in
		// this frame or the last are spared.
		int BestAge = 1;
		for (int c = 0; c < POW2_NUMCLASSES; c++)
		{
			const int iTail = m_iClassTail[c];
			if (iTail < 0 || !m_lNodes[iTail].IsSplit())
				continue;
			const int Age = m_Now - m_lNodes[iTail].m_Time;
			if (Age > BestAge)
			{
				iBest = iTail;
				BestAge = Age;
			}
		}
		if (iBest >= 0)
		{
			// Frees at least two IDs and leaves the tail unsplit, so it is not chosen again and
			// the loop comes to an end. The unsplit tail now hides older split nodes of its class,
			// which the walk below reaches.
			ReleaseChildren(iBest);
			continue;
		}

		for (int c = 0; c < POW2_NUMCLASSES && FreeNodeIDs() < POW2_NODERESERVE; c++)
		{
			int iNode = m_iClassTail[c];
			// The lists are sorted by time, so the first node that is too young ends the walk.
			while (iNode >= 0 && m_Now - m_lNodes[iNode].m_Time >= 2)
			{
				// Stays valid through the release, since the nodes below a split node are smaller
				// and sit in other lists. The reserve is tested between classes only, so one class
				// may free more than is needed.
				const int iPrev = m_lNodes[iNode].m_iPrev;
				if (m_lNodes[iNode].IsSplit())
					ReleaseChildren(iNode);
				iNode = iPrev;
			}
		}
		return FreeNodeIDs() >= POW2_NODERESERVE;
	}
	return true;
}

int CPow2Alloc::Lock(int _ID)
{
	// Comes before the search because releasing trees changes the tails the search reads.
	if (!KeepNodeReserve())
		return -1;

	CPnt Size;
	GetBlockSize(Size, _ID);
	const int wLog = Log2(Size.x);
	const int hLog = Log2(Size.y);
	if (wLog > POW2_MAXLOG)
		ThrowError_static("CPow2Alloc::Lock", "Invalid block width.");
	if (hLog > POW2_MAXLOG)
		ThrowError_static("CPow2Alloc::Lock", "Invalid block height.");

	// The number of side classes a heap has: 8 for 128 units, logarithms 0 to 7.
	const int n = m_HeapSizeLog2 + 1;
	// A block too wide needs no such test: the inner loop then never runs and the search ends with
	// -1.
	if (hLog >= n)
		return -1;
	m_nSearches++;

	// The oldest list tail that is large enough and untouched for a frame; on equal age
	// the one that needs the fewest splits.
	int iBest = -1;
	int BestAge = 0;
	int BestExcess = 0;
	for (int hc = hLog; hc < n; hc++)
		for (int wc = wLog; wc < n; wc++)
		{
			// The tail is the oldest of its size, so one look per class is enough.
			const int iTail = m_iClassTail[wc + 8 * hc];
			if (iTail < 0)
				continue;
			const CPow2Node& Node = m_lNodes[iTail];
			const int Age = m_Now - Node.m_Time;
			// Age 0 means used in this frame; such a block is never taken away before the next
			// one.
			if (Age < 1)
				continue;
			if (Node.m_w != (1 << wc) || Node.m_h != (1 << hc))
				LogToSystemLog(CStr("Invalid link! %d, (%d, %d)", iTail, 1 << wc, 1 << hc));
			// The number of halvings needed: a 32 x 64 request met by a 128 x 128 tail costs (7 -
			// 6) + (7 - 5) = 3.
			const int Excess = (hc - hLog) + (wc - wLog);
			if (iBest < 0 || Age > BestAge || (Age == BestAge && Excess < BestExcess))
			{
				iBest = iTail;
				BestAge = Age;
				BestExcess = Excess;
			}
		}
	if (iBest < 0)
		return -1;
	return Assign(iBest, _ID, wLog, hLog);
}

// ---------------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------------
void CPow2Alloc::Create(int _nIDs, int _nHeaps, int _HeapSize, int _nNodes, int _UserValue)
{
	// Each split halves a side exactly, which only works down from a power of two.
	if (!IsPow2(int32(_HeapSize)))
		ThrowError_static("CPow2Alloc::Create", "Heap squares must be 2^x.");
	if (_HeapSize > POW2_MAXHEAPSIZE)
		ThrowError_static("CPow2Alloc::Create", "Heap squares must be at most 128 units (positions are 8-bit).");
	if (_nNodes < 0 || _nNodes > POW2_MAXNODES)
		ThrowError_static("CPow2Alloc::Create", "Node capacity must be 0 to 32767 (links are 16-bit).");
	if (_nIDs < 0 || _nHeaps < 0)
		ThrowError_static("CPow2Alloc::Create", "ID and heap counts must not be negative.");

	m_nHeaps = _nHeaps;
	m_HeapSize = _HeapSize;
	m_HeapSizeLog2 = Log2(int32(_HeapSize));
	// Turns units into fractions of a heap's side, 1/128 for a heap of 128.
	m_Unit = 1.0f / fp32(_HeapSize);
	m_nIDs = _nIDs;
	m_Now = POW2_TIME_START;
	m_UserValue = _UserValue;

	for (int c = 0; c < POW2_NUMCLASSES; c++)
	{
		m_iClassHead[c] = -1;
		m_iClassTail[c] = -1;
	}
	m_lIDMap.SetLen(_nIDs);
	for (int i = 0; i < _nIDs; i++)
		m_lIDMap[i] = -1;
	m_lNodes.SetLen(_nNodes);
	for (int i = 0; i < _nNodes; i++)
		m_lNodes[i] = CPow2Node();
	m_spNodeIDs = new CIDHeap(_nNodes, true);

	m_lHeapRoots.SetLen(0);
	for (int i = 0; i < _nHeaps; i++)
	{
		// Heap i must get node i, as the lines below use i for both; fewer nodes than heaps, or
		// IDs out of order, raise.
		const int iNode = (FreeNodeIDs() > 0) ? m_spNodeIDs->AllocID() : -1;
		if (iNode != i)
			ThrowError_static("CPow2Alloc::Create", "Unexpected ID.");
		CPow2Node& Root = m_lNodes[i];
		Root = CPow2Node();
		Root.m_w = uint8(_HeapSize);
		Root.m_h = uint8(_HeapSize);
		Root.m_iSizeClass = int16(SizeClassOf(_HeapSize, _HeapSize));
		Root.m_iHeap = i;
		m_lHeapRoots.Add(int16(i));
		// Each root goes in front of the one before, so heap 0 ends at the tail and is the first
		// to be split or handed out.
		Link(i);
	}
	m_lHeapUsage.SetLen(_nHeaps);
	for (int i = 0; i < _nHeaps; i++)
		m_lHeapUsage[i] = 0;
	m_CycleTotal = 0.0f;
	m_nCalls = 0;
	m_nTouched = 0;
	m_nSearches = 0;
}

// Returns the heap index, or -1 with the outputs untouched when no block can be had. The rectangle
// is in units, sizes and offsets are fractions of the heap: 32 x 64 at (64, 0) in a heap of 128
// gives sizes 0.25 and 0.5, offsets 0.5 and 0.
int CPow2Alloc::GetBlock(int _ID, CRct& _Rect, fp32& _SizeX, fp32& _SizeY, fp32& _OffsetX, fp32& _OffsetY)
{
	if (_ID < 0 || _ID >= m_nIDs)
		ThrowError_static("CPow2Alloc::GetBlock", CStr("ID out of range. (%d, capacity %d)", _ID, m_nIDs).Str());

	const int64 Start = MRTC_SystemInfo::OS_Clock();
	if (m_lIDMap[_ID] < 0)
	{
		const int iNode = Lock(_ID);
		// A failed search stores -1 again, so the next call for this ID tries anew.
		m_lIDMap[_ID] = int16(iNode);
	}
	m_CycleTotal += fp32(MRTC_SystemInfo::OS_Clock() - Start);
	m_nCalls++;

	const int iNode = m_lIDMap[_ID];
	if (iNode < 0)
		return -1;
	const CPow2Node& Node = m_lNodes[iNode];
	_Rect = CRct(Node.m_x, Node.m_y, Node.m_x + Node.m_w, Node.m_y + Node.m_h);
	_SizeX = fp32(Node.m_w) * m_Unit;
	_SizeY = fp32(Node.m_h) * m_Unit;
	_OffsetX = fp32(Node.m_x) * m_Unit;
	_OffsetY = fp32(Node.m_y) * m_Unit;
	const int iHeap = Node.m_iHeap;
	// Needed for blocks found in the map too: it holds them for the rest of the frame. In a later
	// frame another ID may take the block, so a caller has to ask again in each frame it uses one.
	Touch(iNode);
	if (iHeap < 0)
		ConsoleWrite(CStr("Weird iNodeRoot: %d", iHeap));
	return iHeap;
}

// Ages every block by one, which opens those of the past frame to Lock again; the statistics start
// over.
void CPow2Alloc::NextFrame()
{
	m_Now++;
	if (m_Now > POW2_TIME_MAX)
		m_Now = POW2_TIME_RESTART;
	m_CycleTotal = 0.0f;
	m_nCalls = 0;
	m_nTouched = 0;
	m_nSearches = 0;
}

// Walks each class list from its head. Wrong sizes, a wrong tail and loops are logged, while a bad
// back link or a wrong time order raises.
void CPow2Alloc::CheckIntegrity()
{
	// A list can hold every node at most once; more steps than nodes is a loop.
	const int MaxSteps = m_lNodes.Len();
	for (int hc = 0; hc < 8; hc++)
		for (int wc = 0; wc < 8; wc++)
		{
			const int c = wc + 8 * hc;
			int iLast = -1;
			int nSteps = 0;
			int iNode = m_iClassHead[c];
			while (iNode >= 0)
			{
				const CPow2Node& Node = m_lNodes[iNode];
				if (Node.m_w != (1 << wc) || Node.m_h != (1 << hc))
					LogToSystemLog(CStr("(CheckIntegrity) Invalid node size: %dx%d", int(Node.m_w), int(Node.m_h)));
				if (Node.m_iSizeClass != c)
					LogToSystemLog(CStr("(CheckIntegrity) Invalid node map index: %d (%d)", int(Node.m_iSizeClass), c));
				LogToSystemLog(CStr("Node %d, Prev %d, Next %d, Last %d", iNode, int(Node.m_iPrev), int(Node.m_iNext), iLast));
				if (Node.m_iPrev != iLast)
					ThrowError_static("CPow2Alloc::CheckIntegrity", "Invalid prev-link.");
				// Times may stay equal or fall towards the tail but not rise; Lock relies on this
				// when it looks at tails alone.
				if (Node.m_iNext >= 0 && Node.m_Time < m_lNodes[Node.m_iNext].m_Time)
					ThrowError_static("CPow2Alloc::CheckIntegrity", CStr("Node %d, Next %d, Time %d, NextTime %d", iNode,
						int(Node.m_iNext), Node.m_Time, m_lNodes[Node.m_iNext].m_Time).Str());
				iLast = iNode;
				iNode = Node.m_iNext;
				if (++nSteps > MaxSteps)
				{
					LogToSystemLog("(CheckIntegrity) Possible link loop.");
					break;
				}
			}
			// An empty list leaves iLast at -1, which must match the tail as well. After a loop
			// iLast is just where the walk stopped, so the test is skipped.
			if (m_iClassTail[c] != iLast && nSteps <= MaxSteps)
				LogToSystemLog("(CheckIntegrity) Invalid NodeMapEnd index.");
		}
}
