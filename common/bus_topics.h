/*
 * Supplies the text that goes into a bus message's msg_type as named std::string constants, so
 * that sender and subscriber share one spelling and a mistyped name fails to compile. There are no
 * functions here: at load the definitions run from top to bottom, copying plain literals and
 * joining protocol prefixes to command words. The check below turns a missing client_constants.h
 * into a compile error. String comparison is exact, so case, dots, underscores and word order all
 * count. The texts follow several naming patterns, so take a type from its constant rather than
 * deriving it from a similar one.
 */
#ifndef COMMON_BUS_TOPICS_H_
#define COMMON_BUS_TOPICS_H_

#include <string>

// Composed types read this file's own protocol prefixes while it loads, so
// the prefixes must already be defined, and built, above this point.
#ifndef COMMON_CLIENT_CONSTANTS_H_
#error "include common/client_constants.h before common/bus_topics.h"
#endif

// The client's bus message types: the msg_type under which its modules
// publish and subscribe. A type is a plain literal, a server command (a
// protocol prefix directly followed by the command) or an acknowledgement
// (the prefix, "ack", "_" and the command). Commands are concatenated at load
// from the including file's own prefix constants, never written as one
// literal, so the prefixes stay the single source of the protocol words.
// Every constant has internal linkage: each including file builds its own
// copy in the order below and only reads it afterwards, from any thread.
// The library itself reads kDbChatmsgSave and kQuitFromServer.
namespace zorvane {

// Transport.
const std::string kHttpTransport = "http_transport";
// These strings are built during static initialisation and destroyed at exit. A global object in
// another source file may be constructed before this file's copies exist, so its constructor must
// not reach them through a function defined here. The same holds in reverse for a thread still
// running during shutdown.
const std::string kTransportInit = "transport.init";
const std::string kTransportConnect = "transport.connect";
const std::string kTransportDisconnect = "transport.disconnect";
const std::string kTransportSenddata = "transport.senddata";
const std::string kTransportOnrecvdata = "transport.onrecvdata";
const std::string kTransportOnconnected = "transport.onconnected";
const std::string kTransportOndisconnected = "transport.ondisconnected";
// Compares equal to kTransportOnconnectFailed2 below, so a handler that sees the text alone cannot
// tell which constant the sender used. Editing one without the other would split a pair that now
// matches. Note the dot before "failed": "onconnect" and "failed" are separate segments here.
const std::string kTransportOnconnectFailed = "transport.onconnect.failed";
// Same text as kTransportOnconnectFailed; a message type of its own.
const std::string kTransportOnconnectFailed2 = "transport.onconnect.failed";
const std::string kTransportTestResolveurl = "transport.test.resolveurl";
// The trans_msg family does not begin with "transport.", so a filter on that opening would pass
// over both of its types.
const std::string kTransMsgSend = "trans_msg.send";
const std::string kTransMsgOnrecv = "trans_msg.onrecv";

// Intranet check.
const std::string kProtocolHttpCheckIsintranet = kProtocolHttpPrefix + "check_isintranet";

// Tracker.
const std::string kTrackerStart = "tracker.start";
const std::string kTrackerLogin = "tracker.login";
const std::string kTrackerRelogin = "tracker.relogin";
const std::string kTrackerFailure = "tracker.failure";

// HTTP transfers.
const std::string kHttpPost = "http.post";
const std::string kHttpGet = "http.get";
const std::string kHttpMsgPost = "http.msg.post";
const std::string kHttpMsgGet = "http.msg.get";
const std::string kHttpDownloadHeadImg = "http.download.head.img";
const std::string kHttpUploadImg = "http.upload.Img";
const std::string kHttpUploadFile = "http.upload.file";
// The words run in the opposite order to the "http.upload" types: "http" comes last, so this type
// does not sort or filter with them.
const std::string kFile2UploadHttp = "file2.upload.http";
const std::string kHttpDownloadFile = "http.download.file";
const std::string kUploaderUploadFileResponse = "uploader.upload_file_response";
const std::string kDownloaderFileResponse = "downloader._file_response";
// A single segment without dots. Code that splits a type at the first dot to find its family gets
// the whole string back.
const std::string kCancelFileDownloadOrUploadRequest =
    "cancel_file_download_or_upload_request";
// Capital P in "Progress"; as with the image upload type, a lower-case spelling is a different
// string.
const std::string kHttpProgress = "http.Progress";

// Server commands over HTTP.
const std::string kProtocolHttpZubVersionControl =
    kProtocolHttpPrefix + "zub_version_control";
// The constant is prefix text followed at once by the command, with no separator added here. Any
// separator therefore has to be part of kProtocolHttpPrefix itself. Changing the prefix changes
// every type composed from it in the files rebuilt against it, so sender and subscriber must be
// rebuilt together.
const std::string kProtocolHttpRequestPluginInfo =
    kProtocolHttpPrefix + "request_plugin_info";

// Server commands over TCP: authentication, chat messages and notices.
const std::string kProtocolTcpAuthResult = kProtocolTcpPrefix + "auth_result";
// The prefix has to be a std::string or similar class object. Were it a plain character pointer,
// adding a literal to it would not compile, since C++ has no operator that joins two character
// pointers.
const std::string kProtocolTcpFailure = kProtocolTcpPrefix + "failure";
const std::string kProtocolTcpChatMessage = kProtocolTcpPrefix + "chat_message";
// Additions run left to right, so each literal is appended to a string and no two literals are
// ever added to each other. With a prefix P the steps give P + "ack", then P + "ack_", then P +
// "ack_chat_message". The "ack" sits between prefix and command, so this text does not begin with
// the one in kProtocolTcpChatMessage.
const std::string kProtocolTcpAckChatMessage =
    kProtocolTcpPrefix + "ack" + "_" + "chat_message";
const std::string kProtocolTcpVonkRead = kProtocolTcpPrefix + "vonk_read";
// Pairs with kProtocolTcpVonkRead: the same command word with "ack_" put in front. If the command
// word is ever changed, both lines must change, because the acknowledgement repeats the word
// instead of reading the other constant.
const std::string kProtocolTcpAckVonkRead =
    kProtocolTcpPrefix + "ack" + "_" + "vonk_read";
const std::string kProtocolTcpEventMessage = kProtocolTcpPrefix + "event_message";
const std::string kProtocolTcpMessageEggsConf = kProtocolTcpPrefix + "message_eggs_conf";
const std::string kProtocolTcpRevokeMessage = kProtocolTcpPrefix + "revoke_message";
const std::string kProtocolTcpAckRevokeMessage =
    kProtocolTcpPrefix + "ack" + "_" + "revoke_message";
const std::string kProtocolTcpDestroyMessages = kProtocolTcpPrefix + "destroy_messages";
const std::string kProtocolTcpAckDestroyMessages =
    kProtocolTcpPrefix + "ack" + "_" + "destroy_messages";
// The acknowledged command is "group_in_verify_result", which has no constant of its own here. The
// closest, kProtocolTcpGroupInVerify, lacks "_result", so putting "ack_" before that one's command
// would not produce this type.
const std::string kProtocolTcpAckGroupInVerifyResult =
    kProtocolTcpPrefix + "ack" + "_" + "group_in_verify_result";
const std::string kProtocolTcpPullResult = kProtocolTcpPrefix + "pull_result";
const std::string kProtocolTcpGetNewNoticeType =
    kProtocolTcpPrefix + "get_new_notice_type";
const std::string kProtocolTcpUnifiedNoticeMessage =
    kProtocolTcpPrefix + "unified_notice_message";
// Match this type on the whole string. P + "read" is also how P + "read_roster_apply"
// (kProtocolTcpReadRosterApply) begins, so a starts-with test would take roster messages for this
// one.
const std::string kProtocolTcpRead = kProtocolTcpPrefix + "read";

// Labels and groups.
const std::string kProtocolTcpGetLabels = kProtocolTcpPrefix + "get_labels";
const std::string kProtocolTcpGetGroups = kProtocolTcpPrefix + "get_groups";
const std::string kProtocolTcpGroupGetResult = kProtocolTcpPrefix + "group_get_result";
// kProtocolTcpGroupMemberIn2 holds the same characters, just as kProtocolTcpGetLabels2 repeats
// kProtocolTcpGetLabels. A message sent under either name carries the same text. In a std::map
// keyed by that text the two constants address one entry, so inserting a handler for the second
// leaves the first in place and assigning it replaces the first.
const std::string kProtocolTcpGroupMemberIn = kProtocolTcpPrefix + "group_member_in";
const std::string kProtocolTcpGroupRosterGet = kProtocolTcpPrefix + "group_roster_get";
// Built by repeating the request's words and adding "_result". The request text is therefore the
// opening of the result text, and the two can be told apart only by comparing to the end.
const std::string kProtocolTcpGroupRosterGetResult =
    kProtocolTcpPrefix + "group_roster_get_result";
const std::string kProtocolTcpGroupSet = kProtocolTcpPrefix + "group_set";
const std::string kProtocolTcpGroupBannedPost = kProtocolTcpPrefix + "group_banned_post";
const std::string kProtocolTcpGroupInvite = kProtocolTcpPrefix + "group_invite";
// Same text as kProtocolTcpGroupMemberIn; a message type of its own.
const std::string kProtocolTcpGroupMemberIn2 = kProtocolTcpPrefix + "group_member_in";
const std::string kProtocolTcpGroupFileGetResult =
    kProtocolTcpPrefix + "group_file_get_result";
const std::string kProtocolTcpGroupFileDelete = kProtocolTcpPrefix + "group_file_delete";
const std::string kProtocolTcpGroupDelete = kProtocolTcpPrefix + "group_delete";
const std::string kProtocolTcpGroupOut = kProtocolTcpPrefix + "group_out";
const std::string kProtocolTcpGroupMemberDelete =
    kProtocolTcpPrefix + "group_member_delete";
const std::string kProtocolTcpGroupAdminSet = kProtocolTcpPrefix + "group_admin_set";
// Another short command that opens longer ones: P + "group_in" also begins P + "group_invite" and
// P + "group_in_verify". Compare for equality, not by opening characters.
const std::string kProtocolTcpGroupIn = kProtocolTcpPrefix + "group_in";
const std::string kProtocolTcpGroupInVerify = kProtocolTcpPrefix + "group_in_verify";
const std::string kProtocolTcpGroupNoticeGet = kProtocolTcpPrefix + "group_notice_get";
// Group label commands are spread over two sections: the change is here, while the delete,
// kProtocolTcpGroupLabelDelete, stands after the roster commands.
const std::string kProtocolTcpGroupLabelChange =
    kProtocolTcpPrefix + "group_label_change";

// Organisation.
const std::string kProtocolTcpVqGetOrg = kProtocolTcpPrefix + "vq_get_org";
const std::string kProtocolTcpVqSelfOrg = kProtocolTcpPrefix + "vq_self_org";

// Labels, rosters and further message commands.
// Same text as kProtocolTcpGetLabels; a message type of its own.
const std::string kProtocolTcpGetLabels2 = kProtocolTcpPrefix + "get_labels";
const std::string kProtocolTcpSetLabel = kProtocolTcpPrefix + "set_label";
const std::string kProtocolTcpMoveLabel = kProtocolTcpPrefix + "move_label";
const std::string kProtocolTcpGetRosters = kProtocolTcpPrefix + "get_rosters";
const std::string kProtocolTcpCheckUserField = kProtocolTcpPrefix + "check_user_field";
// Asks by a different command from kProtocolTcpGetRelationshipBetweenMeAndOthersInBatches near the
// end of the header. The two texts share "get_" and little else, so handling one does not cover
// the other.
const std::string kProtocolTcpGetRosterRelationship =
    kProtocolTcpPrefix + "get_roster_relationship";
const std::string kProtocolTcpSetRoster = kProtocolTcpPrefix + "set_roster";
// P + "remove_roster" opens both P + "remove_roster_apply" and P + "remove_roster_label". Testing
// by opening characters would mix removing a roster with removing its application or label.
const std::string kProtocolTcpRemoveRoster = kProtocolTcpPrefix + "remove_roster";
const std::string kProtocolTcpModifyRoster = kProtocolTcpPrefix + "modify_roster";
const std::string kProtocolTcpApplyRoster = kProtocolTcpPrefix + "apply_roster";
const std::string kProtocolTcpConfirmRoster = kProtocolTcpPrefix + "confirm_roster";
// Word order shifts within the roster application types: "apply_rosters" here, but "roster_apply"
// in the read and remove commands just below. Copying the stem from one to another gives a text
// that no constant here holds.
const std::string kProtocolTcpGetApplyRosters = kProtocolTcpPrefix + "get_apply_rosters";
const std::string kProtocolTcpReadRosterApply = kProtocolTcpPrefix + "read_roster_apply";
const std::string kProtocolTcpRemoveRosterApply =
    kProtocolTcpPrefix + "remove_roster_apply";
// Here "ack" belongs to the command and comes last, so this is an ordinary server command in form.
// The acknowledgement form would place it first, as in P + "ack_chat_message". Code that
// recognises acknowledgements by "ack_" straight after the prefix does not pick this one up.
const std::string kProtocolTcpMessageAck = kProtocolTcpPrefix + "message_ack";
const std::string kProtocolTcpMessageMediaPlay =
    kProtocolTcpPrefix + "message_media_play";
const std::string kProtocolTcpGroupLabelDelete =
    kProtocolTcpPrefix + "group_label_delete";
const std::string kProtocolTcpRemoveRosterLabel =
    kProtocolTcpPrefix + "remove_roster_label";

// Sessions.
const std::string kProtocolTcpAckSetSessionStatus =
    kProtocolTcpPrefix + "ack" + "_" + "set_session_status";
// Defined after its acknowledgement, which is harmless: neither constant reads the other, and both
// need just the prefix to exist already.
const std::string kProtocolTcpSetSessionStatus =
    kProtocolTcpPrefix + "set_session_status";
// This and the next two acknowledgements name commands without a plain constant here. The local
// "add.session.db" and "del.session.db" types use dots and no protocol prefix, so they are not the
// commands being acknowledged.
const std::string kProtocolTcpAckAddSession =
    kProtocolTcpPrefix + "ack" + "_" + "add_session";
const std::string kProtocolTcpAckDelSession =
    kProtocolTcpPrefix + "ack" + "_" + "del_session";
const std::string kProtocolTcpAckClearSessionList =
    kProtocolTcpPrefix + "ack" + "_" + "clear_session_list";

// User-information database.
const std::string kDbUserinfoSaveorupdate = "db.userinfo.saveorupdate";
const std::string kDbUserinfoQuery = "db.userinfo.query";

// Chat-message database: save, update, delete, query, search, and the import
// and clearing of old chat logs.
const std::string kDbChatmsgSave = "db.chatmsg.save";
// Opens several longer types: ".mids" and ".uuids" below, and "db.chatmsg.delete.group.chatlog"
// near the end of the header. A handler for this one must compare the full text, or it would also
// catch the narrower deletes.
const std::string kDbChatmsgDelete = "db.chatmsg.delete";
const std::string kDbChatmsgUpdate = "db.chatmsg.update";
const std::string kDbChatmsgUpdateMid = "db.chatmsg.update.mid";
const std::string kDbChatmsgUpdatePin = "db.chatmsg.update.pin";
const std::string kDbChatmsgDeleteMids = "db.chatmsg.delete.mids";
const std::string kDbChatmsgDeleteUuids = "db.chatmsg.delete.uuids";
const std::string kDbChatmsgQuery = "db.chatmsg.query";
const std::string kDbChatmsgSearch = "db.chatmsg.search";
const std::string kDbChatmsgFirstquery = "db.chatmsg.firstquery";
const std::string kDbChatmsgPagequery = "db.chatmsg.pagequery";
// For search and plain query the result type is the request text plus ".result". The first-query
// and page-query types have no such counterpart here, so do not build one by appending the suffix.
const std::string kDbChatmsgSearchResult = "db.chatmsg.search.result";
const std::string kDbChatmsgQueryResult = "db.chatmsg.query.result";
const std::string kDbChatmsgQueryByUuid = "db.chatmsg.query.by.uuid";
const std::string kDbChatmsgQueryByMultiUuid = "db.chatmsg.query.by.multi.uuid";
// The by-UUID queries mark their results at the front, with "result.of.", instead of with the
// ".result" suffix used just above. A generic rule such as request + ".result" would give
// "db.chatmsg.query.by.multi.uuid.result", which equals no constant here.
const std::string kResultOfDbChatmsgQueryByMultiUuid =
    "result.of.db.chatmsg.query.by.multi.uuid";
const std::string kResultOfDbChatmsgQueryByUuid = "result.of.db.chatmsg.query.by.uuid";
const std::string kDbGroupadminQuery = "db.groupadmin.query";
const std::string kDbChatmsgSetRead = "db.chatmsg.set.read";
// "db" is the last segment here, not the first, so a filter on "db." misses this query although
// its neighbours pass.
const std::string kChatmsgQueryByMidDb = "chatmsg.query.by.mid.db";
const std::string kDbQueryLabelMaxseq = "db.query.label.maxseq";
const std::string kDbChatmsgImportOldChatlog = "db.chatmsg.import.old.chatlog";
// The import family cannot be derived from the request text by one rule. The result adds "ever."
// in front and ".result" behind, progress adds "process.of.", ignoring adds "ignore.", and
// cancelling changes "import" to "importing" as well as adding "cancel.".
const std::string kEverDbChatmsgImportOldChatlogResult =
    "ever.db.chatmsg.import.old.chatlog.result";
const std::string kProcessOfDbChatmsgImportOldChatlog =
    "process.of.db.chatmsg.import.old.chatlog";
const std::string kIgnoreDbChatmsgImportOldChatlog =
    "ignore.db.chatmsg.import.old.chatlog";
const std::string kCancelDbChatmsgImportingOldChatlog =
    "cancel.db.chatmsg.importing.old.chatlog";
const std::string kClearDbChatmsgClearChatlog = "clear.db.chatmsg.clear.chatlog";
// Simply the clear request plus ".result", without the "ever." that the import result carries.
const std::string kClearDbChatmsgClearChatlogResult =
    "clear.db.chatmsg.clear.chatlog.result";

// Login: stored login users and the outcome of a login.
const std::string kDbGetLoginUsers = "db.get.login_users";
// Singular "login_user" here against plural "login_users" in the get type, with an underscore
// inside the segment in both.
const std::string kDbDelLoginUser = "db.del.login_user";
const std::string kDbGetUserPassword = "db.get.user.password";
const std::string kLoginSuccess = "login.success";
// "login.success" occurs inside this text, starting at its third character. A substring search for
// the login type would match a relogin too; a subscriber interested in both outcomes needs both
// constants.
const std::string kReloginSuccess = "relogin.success";
const std::string kLoginBuryData = "login.bury.data";

// Server commands: synchronisation, user information, search, session
// status and user updates.
const std::string kProtocolTcpSync = kProtocolTcpPrefix + "sync";
// Begins with the whole of kProtocolTcpSync, so the request has to be tested by equality or it
// will also claim its own result.
const std::string kProtocolTcpSyncResult = kProtocolTcpPrefix + "sync_result";
const std::string kProtocolTcpGetUsersInfo = kProtocolTcpPrefix + "get_users_info";
const std::string kProtocolTcpUserInfo = kProtocolTcpPrefix + "user_info";
const std::string kProtocolTcpSearchUniverse = kProtocolTcpPrefix + "search_universe";
// Distinct from the acknowledgement of set_session_status, although both mention the session
// status: this one has neither "ack_" nor "set_", and ends in "_result".
const std::string kProtocolTcpSessionStatusResult =
    kProtocolTcpPrefix + "session_status_result";
const std::string kProtocolTcpMessageUserUpdated =
    kProtocolTcpPrefix + "message_user_updated";

// Session list and updates of user, group and organisation information.
const std::string kDbGetSessionList = "db.get.session.list";
const std::string kDbGetSessionMaxVer = "db.get.session.max.ver";
const std::string kDelSessionDb = "del.session.db";
const std::string kAddSessionDb = "add.session.db";
// The first two words are joined by an underscore, unlike the dotted "del.session.db" and
// "add.session.db". The text therefore has three segments, as those do, but its first segment is
// "update_top".
const std::string kUpdateTopSessionDb = "update_top.session.db";
const std::string kUpdateShieldSessionDb = "update_shield.session.db";
// "Recent" is capitalised inside an otherwise lower-case text. Without that segment the type would
// read "ui.update.user.info", which is the separate kUiUpdateUserInfo.
const std::string kUiUpdateRecentUserInfo = "ui.update.Recent.user.info";
const std::string kDbGetUserUpdateTime = "db.get.user.update.time";
const std::string kDbGetUserInfo = "db.get.user.info";
const std::string kUiUpdateUserInfo = "ui.update.user.info";
const std::string kUiUpdateGroupInfo = "ui.update.group.info";
const std::string kSessionStatusFinishDb = "session.status.finish.db";
const std::string kUpdaeUnreadMsgDb = "updae.unread.msg.db";
const std::string kUiUpdateOrgInfo = "ui.update.org.info";
const std::string kUiGetOrgInfo = "ui.get.org.info";

// Search.
const std::string kDbGetHistorySearchKey = "db.get_history_search_key";
const std::string kDbDoSearchLocal = "db.do_search_local";
// "search" forms the final segment, and there is no "db." in front as there is on the other search
// types in this section.
const std::string kSearchNetworkTimeoutSearch = "search_network_timeout.search";
const std::string kDbClearHistorySearchKey = "db.clear_history_search_key";
const std::string kDbSelectSearchItem = "db.select_search_item";

// Emotions.
const std::string kDbEmotionGet = "db.emotion.get";
const std::string kDbEmotionAdd = "db.emotion.add";
const std::string kDbEmotionAddGroup = "db.emotion.add_group";
const std::string kDbEmotionDelGroup = "db.emotion.del_group";
const std::string kDbEmotionRenameGroup = "db.emotion.rename_group";
const std::string kDbEmotionCanAddCustomEmtion = "db.emotion.can_add_custom_emtion";

// Groups, labels, contacts and the organisation in the local database.
const std::string kDbGrouplabelGet = "db.grouplabel.get";
// Not interchangeable with kDbGroupListGet further down: this is "db.get.group_list", that one
// "db.group_list.get". Both names compile anywhere, so a sender using one and a subscriber using
// the other would go unnoticed until the message failed to match.
const std::string kDbGetGroupList = "db.get.group_list";
const std::string kDbGroupMemberListGet = "db.group_member_list.get";
const std::string kDbLabelSave = "db.label.save";
const std::string kDbGroupinfoGet = "db.groupinfo.get";
const std::string kDbGroupHintModeSet = "db.group_hint_mode.set";
const std::string kDbGroupHintModeGet = "db.group_hint_mode.get";
const std::string kDbGroupTopModeSet = "db.group_top_mode.set";
const std::string kDbGroupListGet = "db.group_list.get";
const std::string kDbGroupMemberVerGet = "db.group_member_ver.get";
const std::string kDbGroupsSync = "db.groups.sync";
const std::string kDbContactsSync = "db.contacts.sync";
// Uses "group.label" as two segments, while kDbGrouplabelGet writes "grouplabel" as one. The get
// and sync types therefore share no stem beyond "db.group".
const std::string kDbGroupLabelSync = "db.group.label.sync";
const std::string kDbContactsLabelSync = "db.contacts.label.sync";
const std::string kDbContactsBycharGet = "db.contacts.bychar.get";
// Three types differ only in the last segment: "banned", "get_banned" and "set_banned". This text
// is not the opening of the other two, because "get_" and "set_" come before the shared word.
const std::string kDbGroupMemberBanned = "db.group.member.banned";
const std::string kDbGroupMemberGetBanned = "db.group.member.get_banned";
const std::string kDbGroupMemberSetBanned = "db.group.member.set_banned";
const std::string kDbGroupsIsmygroup = "db.groups.ismygroup";
const std::string kDbGetContacts = "db.get.contacts";
const std::string kDbGetContactsGroup = "db.get.contacts_group";
const std::string kDbGroupsSavenotify = "db.groups.savenotify";
const std::string kDbGetOrgLocal = "db.get.org.local";
const std::string kDbSetOrgLocal = "db.set.org.local";
const std::string kDbContactVerGet = "db.contact_ver.get";
const std::string kDbMembersSavenotify = "db.members.savenotify";
// Follows the same shape as the contact and group member version types: the subject and "_ver" in
// one segment, then ".get".
const std::string kDbOrgVerGet = "db.org_ver.get";

// Online status.
const std::string kOnlineStatusSubscribeStatus = "online_status.subscribe_status";
// Contains "subscribe_status" within "unsubscribe_status", so a substring search for that part
// would treat ending a subscription as starting one.
const std::string kOnlineStatusUnsubscribeStatus = "online_status.unsubscribe_status";
const std::string kOnlineStatusSwitch = "online_status.switch";
const std::string kOnlineStatusQueryStatus = "online_status.query_status";
const std::string kOnlineStatusChange = "online_status.change";

// Server commands: server messages, status subscription, status and
// broadcasts.
const std::string kProtocolTcpServerMsg = kProtocolTcpPrefix + "server_msg";
const std::string kProtocolTcpStatusSub = kProtocolTcpPrefix + "status_sub";
// P + "status" is the opening of P + "status_sub" above. Whole-string comparison keeps the status
// message apart from the subscription command.
const std::string kProtocolTcpStatus = kProtocolTcpPrefix + "status";
const std::string kProtocolTcpBroadcast = kProtocolTcpPrefix + "broadcast";
// Acknowledges the server command "waiter_status_switch". The local type "online_status.switch" is
// a different text with no protocol prefix, so this constant is not its acknowledgement.
const std::string kProtocolTcpAckWaiterStatusSwitch =
    kProtocolTcpPrefix + "ack" + "_" + "waiter_status_switch";

// Conference set-up, participation, membership and management.
const std::string kVoipReconnectSignal = "voip.reconnect_signal";
const std::string kVoipApplyConferenceId = "voip.apply_conference_id";
// Adds "_with_invitees" to the plain application type, as the next one adds "_with_sid". The three
// are separate subscriptions; handling "voip.apply_conference_id" does not bring in either
// variant.
const std::string kVoipApplyConferenceIdWithInvitees =
    "voip.apply_conference_id_with_invitees";
const std::string kVoipApplyConferenceIdWithSid = "voip.apply_conference_id_with_sid";
const std::string kVoipReserveConference = "voip.reserve_conference";
const std::string kVoipConferenceAccept = "voip.conference_accept";
const std::string kVoipConferenceJoin = "voip.conference_join";
const std::string kVoipConferenceLeave = "voip.conference_leave";
// A separate type from kVoipConferenceLeave, whose text it begins with; "voip.conference_quit" is
// a third. Subscribing to one does not cover the others.
const std::string kVoipConferenceLeaveWithMode = "voip.conference_leave_with_mode";
const std::string kVoipConferenceReject = "voip.conference_reject";
const std::string kVoipConferenceQuit = "voip.conference_quit";
const std::string kVoipConferenceKick = "voip.conference_kick";
const std::string kVoipConferenceReplyMystate = "voip.conference_reply_mystate";
const std::string kVoipAddMember = "voip.add_member";
const std::string kVoipDeleteMember = "voip.delete_member";
const std::string kVoipQueryMember = "voip.query_member";
const std::string kVoipModifyConferencePstn = "voip.modify_conference_pstn";
const std::string kVoipModifyConferenceSecret = "voip.modify_conference_secret";
const std::string kVoipQueryConferenceAllRelated = "voip.query_conference_all_related";
const std::string kVoipCheckPassword = "voip.check_password";
const std::string kVoipDeleteConference = "voip.delete_conference";
// The same words exist in two orders: "delete_conference_notify.voip" here and
// "voip.delete_conference_notify" in kVoipDeleteConferenceNotify. They are unequal strings, so
// sender and subscriber must agree on the constant, not just on the wording.
const std::string kDeleteConferenceNotifyVoip = "delete_conference_notify.voip";

// Conference queries, audio devices and further conference commands.
const std::string kVoipConferenceRecord = "voip.conference_record";
// Has two close neighbours in meaning of words but not in text: "voip.get_conf_info" and
// "voip.conference_query_info". Replacing one by another compiles and silently changes which
// subscribers match.
const std::string kVoipGetConferenceInfo = "voip.get_conference_info";
const std::string kVoipGetConferenceMembers = "voip.get_conference_members";
const std::string kVoipIsStartedConference = "voip.is_started_conference";
const std::string kVoipIsHolder = "voip.is_holder";
const std::string kVoipIsOwner = "voip.is_owner";
const std::string kVoipIsSupportPstn = "voip.is_support_pstn";
const std::string kVoipGetOwner = "voip.get_owner";
const std::string kVoipGetTheme = "voip.get_theme";
const std::string kVoipGetMemberStatus = "voip.get_member_status";
const std::string kVoipSetConnectEnable = "voip.set_connect_enable";
const std::string kVoipEnumAudioDevice = "voip.enum_audio_device";
const std::string kVoipGetAudioDeviceIndex = "voip.get_audio_device_index";
const std::string kVoipIsRecordDeviceAvailable = "voip.is_record_device_available";
const std::string kVoipSetPlayoutDevice = "voip.set_playout_device";
const std::string kVoipSetRecordDevice = "voip.set_record_device";
const std::string kVoipSetNsLevelDynamic = "voip.set_ns_level_dynamic";
// Playing a file has four types, start or stop combined with speak or mic. This is the start and
// speak one; the remaining three stand with the later call-service commands, so a change to the
// naming has to reach both places.
const std::string kVoipConferenceStartPlayfileAsSpeak =
    "voip.conference_start_playfile_as_speak";
const std::string kVoipGetConferenceStartCount = "voip.get_conference_start_count";
const std::string kVoipRemoveConference = "voip.remove_conference";
const std::string kVoipConferenceMute = "voip.conference_mute";
const std::string kVoipConferenceQueryInfo = "voip.conference_query_info";
const std::string kVoipConferenceBroadcastMystate = "voip.conference_broadcast_mystate";
const std::string kVoipGroupIsStartConference = "voip.group_is_start_conference";
// Compare with "voip.is_started_conference" and "voip.group_is_start_conference" in this section:
// three unequal texts built from nearly the same words.
const std::string kVoipConferenceIsStart = "voip.conference_is_start";
const std::string kVoipConferenceInvite = "voip.conference_invite";

// Call-service and conference events.
const std::string kVoipRegisterSuccess = "voip.register_success";
const std::string kVoipRegisterFailure = "voip.register_failure";
const std::string kVoipSignalConnected = "voip.signal_connected";
const std::string kVoipSignalDisconnected = "voip.signal_disconnected";
const std::string kVoipConferenceRemoved = "voip.conference_removed";
const std::string kVoipReceiveConferenceInviteMsg = "voip.receive_conference_invite_msg";
const std::string kVoipMuteByOther = "voip.mute_by_other";
// Begins with the text of kVoipAddMember, as the delete type below begins with that of
// kVoipDeleteMember. Matching commands by opening characters would feed these notices back into
// the command handlers.
const std::string kVoipAddMemberByOther = "voip.add_member_by_other";
const std::string kVoipDeleteMemberByOther = "voip.delete_member_by_other";
const std::string kVoipDeleteConferenceNotify = "voip.delete_conference_notify";
const std::string kVoipUpdateConferenceStatusNotify =
    "voip.update_conference_status_notify";

// Call state, synchronisation and conference changes.
const std::string kVoipCallCalling = "voip.call_calling";
// A dot separates "duration" from "expire", where the surrounding types join words with
// underscores. Splitting at dots gives three segments here and two for its neighbours.
const std::string kVoipDurationExpire = "voip.duration.expire";
// The opening of several longer types, among them "voip.conference_start_group" and the two start
// play-file types, so an equality test is needed.
const std::string kVoipConferenceStart = "voip.conference_start";
const std::string kVoipConferenceChangeRole = "voip.conference_change_role";
const std::string kVoipConferenceSyncState = "voip.conference_sync_state";
const std::string kVoipConferenceSyncStateSelectMps =
    "voip.conference_sync_state_select_mps";
const std::string kVoipConferencePausePlayout = "voip.conference_pause_playout";
const std::string kVoipConferenceResumePlayout = "voip.conference_resume_playout";
const std::string kVoipDeskshareSyncState = "voip.deskshare_sync_state";
const std::string kVoipModifyConferenceTopic = "voip.modify_conference_topic";
const std::string kVoipModifyConferenceStart = "voip.modify_conference_start";
const std::string kVoipModifyConferenceDuration = "voip.modify_conference_duration";
const std::string kVoipModifyConferenceCycle = "voip.modify_conference_cycle";
const std::string kVoipModifyConferenceMediatype = "voip.modify_conference_mediatype";
const std::string kVoipModifyConferenceRemind = "voip.modify_conference_remind";
const std::string kVoipModifyConferenceTape = "voip.modify_conference_tape";
const std::string kVoipConferenceList = "voip.conference_list";
const std::string kVoipConferenceInviteCancel = "voip.conference_invite_cancel";
const std::string kVoipMediaEvent = "voip.media_event";

// Call notices.
const std::string kCallEventVoip = "call_event.voip";
// Carries the family word at the end, as the other notices in this section do. Despite similar
// wording it is not equal to "voip.mute_by_other", and a filter on "voip." at the start skips it.
const std::string kConferenceMuteByOtherVoip = "conference_mute_by_other.voip";
const std::string kConferenceInviteFailureVoip = "conference_invite_failure.voip";
const std::string kConferenceListRemoveVoip = "conference_list_remove.voip";

// Remote-session events.
const std::string kRemoteSenderIniviteReached = "remote.sender.inivite.reached";
const std::string kRemoteRecverIniviteReached = "remote.recver.inivite.reached";
const std::string kRemoteSessionConnected = "remote.session.connected";
const std::string kRemoteSessionReconnected = "remote.session.reconnected";
// "remote.inivite.completed" and the "remote.invite.completed" of kRemoteInviteCompleted are two
// unequal strings. A subscriber to one receives nothing sent under the other on an exact match.
const std::string kRemoteIniviteCompleted = "remote.inivite.completed";
const std::string kRemoteApplyconfidCompleted = "remote.applyconfid.completed";
const std::string kRemoteInviteCompleted = "remote.invite.completed";

// Further call-service commands: debugging, user change, push, log and
// version, play-file and recording.
const std::string kVoipSetDebug = "voip.set_debug";
const std::string kVoipGetDebug = "voip.get_debug";
const std::string kVoipCanStartConference = "voip.can_start_conference";
const std::string kVoipChangeUser = "voip.change_user";
const std::string kVoipGetConfInfo = "voip.get_conf_info";
// Extends "voip.get_member_status" with "_list"; the shorter type is defined with the conference
// queries above.
const std::string kVoipGetMemberStatusList = "voip.get_member_status_list";
const std::string kVoipIsSpeakerDeviceAvailable = "voip.is_speaker_device_available";
const std::string kVoipConferenceStartGroup = "voip.conference_start_group";
const std::string kVoipSetVoipPushToken = "voip.set_voip_push_token";
const std::string kVoipOnPushInvite = "voip.on_push_invite";
const std::string kVoipOnPushMessage = "voip.on_push_message";
const std::string kVoipSdkLog = "voip.sdk_log";
const std::string kVoipInviteInfoToJson = "voip.invite_info_to_json";
const std::string kVoipGetVersion = "voip.get_version";
const std::string kVoipLogout = "voip.logout";
const std::string kVoipConferenceStartPlayfileAsMic =
    "voip.conference_start_playfile_as_mic";
const std::string kVoipConferenceStopPlayfileAsSpeak =
    "voip.conference_stop_playfile_as_speak";
const std::string kVoipConferenceStopPlayfileAsMic =
    "voip.conference_stop_playfile_as_mic";
const std::string kVoipStartRecordingPlayout = "voip.start_recording_playout";
const std::string kVoipStopRecordingPlayout = "voip.stop_recording_playout";

// Audio detection.
const std::string kVoipAudiodetectSetInputDevice = "voip.audiodetect_set_input_device";
const std::string kVoipAudiodetectSetOutputDevice = "voip.audiodetect_set_output_device";
// Level detection has separate start and stop types for input and for output, four in all. Mixing
// the words gives another valid constant, so a stop sent for the wrong direction compiles without
// complaint.
const std::string kVoipAudiodetectStartInputLevelDetect =
    "voip.audiodetect_start_input_level_detect";
const std::string kVoipAudiodetectStopInputLevelDetect =
    "voip.audiodetect_stop_input_level_detect";
const std::string kVoipAudiodetectStartOutputLevelDetect =
    "voip.audiodetect_start_output_level_detect";
const std::string kVoipAudiodetectStopOutputLevelDetect =
    "voip.audiodetect_stop_output_level_detect";
const std::string kVoipAudiodetectGetInputLevel = "voip.audiodetect_get_input_level";
const std::string kVoipAudiodetectGetOutputLevel = "voip.audiodetect_get_output_level";
const std::string kVoipAudiodetectPlayWavFile = "voip.audiodetect_play_wav_file";

// Desktop sharing.
const std::string kDeskShareInvite = "desk.share.invite";
const std::string kDeskShareJoined = "desk.share.joined";
const std::string kDeskShareLeaved = "desk.share.leaved";
const std::string kDeskShareRemove = "desk.share.remove";

// Echo probes.
const std::string kEchoReqProcess = "echo_req.process";
// The request is "echo_req" and the answer "echo_resp". Both start with "echo_re", so a test must
// read further than that to separate them.
const std::string kEchoRespProcess = "echo_resp.process";
const std::string kEchoBrokenProcess = "echo_broken.process";

// User, chat-message, tray-icon, notice and system-message topics.
const std::string kGetUserNicknameDb = "get.user.nickname.db";
const std::string kChatMsgNotifyTrayDlg = "chat_msg_notify.tray_dlg";
const std::string kChatMsgOpenRequest = "chat_msg_open.request";
const std::string kRequestChangeTrayiconState = "request.change.trayicon.state";
const std::string kRequestStartTrayiconFlash = "request.start.trayicon.flash";
// Start and stop are individual types rather than one type with a flag, so a receiver that handles
// flashing has to subscribe to both.
const std::string kRequestStopTrayiconFlash = "request.stop.trayicon.flash";
const std::string kChatMsgReadedBroadcast = "chat_msg_readed.broadcast";
const std::string kUserIsFriendDb = "user.is.friend.db";
const std::string kUserSetLoginInfoDb = "user.set.login.info.db";
const std::string kUserGetLoginInfoDb = "user.get.login.info.db";
const std::string kUserGetNoticeInfoDb = "user.get.notice.info.db";
// Differs from "user.get.notice.info.db" in the first segment alone. Dropping that segment to form
// a shared key would merge the two queries.
const std::string kCefGetNoticeInfoDb = "cef.get.notice.info.db";
const std::string kUserSetFlagNoticeMsgDb = "user.set_flag.notice.msg.db";
const std::string kDbSaveSysMsg = "db.save.sys.msg";

// Server command: remote command.
const std::string kProtocolTcpRemoteCommand = kProtocolTcpPrefix + "remote_command";

// Memos.
const std::string kAddMemoMemo = "add_memo.memo";
const std::string kDelMemoMemo = "del_memo.memo";
const std::string kGetMemoMemo = "get_memo.memo";
const std::string kUpdateMemoRemindMemo = "update_memo_remind.memo";
const std::string kUpdateMemoRecordMemo = "update_memo_record.memo";

// Selection dialogs, tray click, user, login, chat-message and session
// topics, network change and the two quit types.
const std::string kSelectedMembersChangeSelectDlg = "selected_members_change.select_dlg";
const std::string kSelectedSessionsChangeSessionSelectDlg =
    "selected_sessions_change.session_select_dlg";
// Has no dot and no family segment, so nothing in the text places it in a group for code that
// filters by opening or closing words.
const std::string kIgnoreMsg = "ignore_msg";
const std::string kTrayTrayIconLbuttonClick = "tray.tray_icon_lbutton_click";
const std::string kUpdateShareCardMsg = "update.share.card.msg";
const std::string kInitUserInfoMsg = "init.user.info.msg";
const std::string kGetUserEmailDb = "get.user.email.db";
// The one composed type in this section; the surrounding ones are plain literals. It changes with
// kProtocolTcpPrefix while they stay as written.
const std::string kProtocolTcpGetLoginToken = kProtocolTcpPrefix + "get_login_token";
const std::string kGetChatmsgUuidDb = "get.chatmsg.uuid.db";
const std::string kUpdateSessionTimestampDb = "update.session.timestamp.db";
// The text repeats the constant's own name, leading k and capitals included. Renaming the constant
// leaves the text unchanged, and a tool that rewrites both would change the message type.
const std::string kNotifyNetChange = "kNotifyNetChange";
const std::string kDbVoicePlay = "db.voice.play";
const std::string kChatFileMsgNotify = "chat_file_msg.notify";
const std::string kDbGetSearch = "db.get.search";
const std::string kUserDelNoticeMsgDb = "user.del.notice.msg.db";
const std::string kQuitFromApp = "quit_from_app";
// Distinct text from "quit_from_app" keeps the two quit types apart on the bus. Code that must
// react to both has to check both constants, since neither text contains the other.
const std::string kQuitFromServer = "quit_from_server";

// Member, account and relationship requests, further database and
// conference topics.
const std::string kGetQvMemberDb = "get.qv.member.db";
const std::string kProtocolTcpTriggerSsoSmsResult =
    kProtocolTcpPrefix + "trigger_sso_sms_result";
// The composed text is the prefix plus the whole command, so its length is not bounded by the
// literal alone. Code that copies msg_type into a fixed buffer has to allow for both parts.
const std::string kProtocolTcpGetRelationshipBetweenMeAndOthersInBatches =
    kProtocolTcpPrefix + "get_relationship_between_me_and_others_in_batches";
const std::string kVoipCheckRelationshipError = "voip.check.relationship.error";
// Not the counterpart text of the error type above with its last word exchanged: that one starts
// with "voip." and this one does not. A receiver waiting for either outcome must name both
// constants.
const std::string kCheckRelationshipSucc = "check.relationship.succ";
const std::string kDatabaseInitSuccess = "database.init.success";
const std::string kGetLastMsgDb = "get.last.msg.db";
const std::string kDbFileStatusQuery = "db.file.status.query";
const std::string kDbFileStatusUpdate = "db.file.status.update";
const std::string kDbImportOldCustomeEmotion = "db.import.old.custome.emotion";
// Lies under the "db.chatmsg.delete" stem although it is defined far from the other deletes;
// changes to how that family is matched have to take it into account.
const std::string kDbChatmsgDeleteGroupChatlog = "db.chatmsg.delete.group.chatlog";
const std::string kDbChatmsgUpdateMediaplay = "db.chatmsg.update.mediaplay";
const std::string kExclusiveConferenceInfoVoip = "exclusive_conference_info.voip";
// Spells the session id as two dotted segments, "session.id". The text begins with
// "db.get.session." like the session list and maximum version queries, so that stem does not
// single out one request.
const std::string kDbGetSessionInfoBySessionId = "db.get.session.info.by.session.id";

}  // namespace zorvane

#endif  // COMMON_BUS_TOPICS_H_
